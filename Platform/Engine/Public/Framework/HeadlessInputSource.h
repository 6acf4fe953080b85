#pragma once

// The headless game's input: touches, the mouse and keys, scripted as lines of
// text and read from a file or a pipe at the start of every frame.
//
//   <when> <event> [arguments]        # a comment runs to the end of the line
//
//   when    a frame number ("120"), seconds since start ("2.5s"), or "now"
//   event   touch down X Y | touch move X Y | touch up
//           mouse move X Y | mouse down [X Y] | mouse up      (the left button)
//           key down NAME | key up NAME                       (e.g. Escape)
//           tap X Y | click X Y | key press NAME              (down now, up one frame later)
//
// Positions are viewport pixels. Events take effect in the order written: each
// waits for its moment, and the ones after it wait with it (the release half of a
// tap, click or press holds nothing up). A malformed line is logged with its
// number and skipped.

#include "CoreMinimal.h"
#include "InputCoreTypes.h"

/** One scripted change of the input state, parsed from a line of the script. */
struct FHeadlessInputCommand
{
	enum class EWhen : uint8
	{
		Frame,
		Seconds,
		Now,
		NextFrame, // the second half of a tap, click or key press
	};
	enum class EKind : uint8
	{
		TouchDown,
		TouchMove,
		TouchUp,
		MouseMove,
		MouseDown,
		MouseUp,
		KeyDown,
		KeyUp,
	};

	EWhen When = EWhen::Now;
	int64 Frame = 0;
	double Seconds = 0.0;
	EKind Kind = EKind::MouseMove;
	bool bHasPosition = false;
	FVector2D Position = FVector2D(0.0, 0.0);
	FName Key;
	int32 LineNumber = 0;
};

/**
 * The input as the player controller sees it in one frame: the first finger, the
 * mouse position and the keys down, plus the keys pressed and released since the
 * previous frame (a key pressed and released within one frame still counts as
 * just pressed). The left mouse button is the key LeftMouseButton.
 */
struct FHeadlessInputState
{
	bool bTouchPressed = false;
	FVector2D TouchPosition = FVector2D(0.0, 0.0);
	bool bMousePositionKnown = false;
	FVector2D MousePosition = FVector2D(0.0, 0.0);
	TArray<FName> KeysDown;
	TArray<FName> KeysJustPressed;
	TArray<FName> KeysJustReleased;

	bool IsKeyDown(const FKey& Key) const { return KeysDown.Contains(Key.KeyName); }
	bool WasKeyJustPressed(const FKey& Key) const { return KeysJustPressed.Contains(Key.KeyName); }
	bool WasKeyJustReleased(const FKey& Key) const { return KeysJustReleased.Contains(Key.KeyName); }
	/** Applies one command to the state. */
	void Apply(const FHeadlessInputCommand& Command);
};

/**
 * Reads the script and keeps the input state. Open a file or a named pipe (read
 * without blocking, so a pipe may stay empty and lines appended later are still
 * seen), or feed text directly; then call BeginFrame once at the start of each
 * frame, before anything reads the state.
 */
class FHeadlessInputSource
{
public:
	FHeadlessInputSource() = default;
	~FHeadlessInputSource();
	FHeadlessInputSource(const FHeadlessInputSource&) = delete;
	FHeadlessInputSource& operator=(const FHeadlessInputSource&) = delete;

	/** Reads the script from Path from now on; false (and nothing read) when it cannot be opened. */
	bool Open(const FString& Path);
	bool IsOpen() const { return Descriptor >= 0; }
	/** Appends script text as if it had been read; a last line without a line feed waits for one. */
	void Feed(const FString& Text);
	/** Reads what arrived, then applies every command due at this frame number and time. */
	void BeginFrame(int64 FrameNumber, double SecondsSinceStart);

	const FHeadlessInputState& GetState() const { return State; }
	/** Lines refused so far. */
	int32 GetErrorCount() const { return ErrorCount; }
	/** Commands read and not yet applied. */
	int32 GetPendingCount() const { return Pending.Num() - NextPending + Releases.Num(); }

	/**
	 * Parses one line into zero, one or two commands (blank and comment lines give
	 * none); false with a reason for a malformed line.
	 */
	static bool ParseLine(const FString& Line, int32 LineNumber, TArray<FHeadlessInputCommand>& OutCommands, FString& OutError);

private:
	void ReadAvailable();
	void TakeLines();
	static bool IsDue(const FHeadlessInputCommand& Command, int64 FrameNumber, double Seconds);

	int Descriptor = -1;
	std::string Buffer;
	int32 LineCount = 0;
	int32 ErrorCount = 0;
	TArray<FHeadlessInputCommand> Pending;
	int32 NextPending = 0;
	TArray<FHeadlessInputCommand> Releases; // second halves, applied on the next frame
	FHeadlessInputState State;
};
