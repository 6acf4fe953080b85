/*
 * Turns a text script of timed touch, mouse and key events into per-frame input state. Bytes from
 * a descriptor or from Feed collect in Buffer, TakeLines cuts them into complete lines, and
 * ParseLine appends commands to Pending. BeginFrame, meant to run once a frame, reads what has
 * arrived, clears the one-frame key lists, then applies the commands that are due, in script
 * order. Feeding text alone never changes State; that waits for BeginFrame.
 */
#include "Framework/HeadlessInputSource.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

DEFINE_LOG_CATEGORY_STATIC(LogHeadlessInput, Log, All);

namespace
{
	bool ReadNumber(const FString& Token, double& Out)
	{
		if (Token.IsEmpty())
		{
			return false;
		}
		char* End = nullptr;
		// strtod stops at the first character it can't use, so End must reach the terminator: 12
		// passes, 12px fails. The finite test rejects inf and nan, which strtod accepts.
		Out = std::strtod(*Token, &End);
		return End && *End == '\0' && std::isfinite(Out);
	}

	bool ReadPosition(const TArray<FString>& Tokens, int32 First, FHeadlessInputCommand& Command, FString& OutError)
	{
		double X = 0.0;
		double Y = 0.0;
		if (Tokens.Num() != First + 2 || !ReadNumber(Tokens[First], X) || !ReadNumber(Tokens[First + 1], Y))
		{
			OutError = TEXT("expected two numbers X Y");
			return false;
		}
		Command.bHasPosition = true;
		Command.Position = FVector2D(X, Y);
		return true;
	}

	bool ExpectCount(const TArray<FString>& Tokens, int32 Count, FString& OutError)
	{
		if (Tokens.Num() != Count)
		{
			OutError = TEXT("unexpected arguments");
			return false;
		}
		return true;
	}
}

void FHeadlessInputState::Apply(const FHeadlessInputCommand& Command)
{
	using EKind = FHeadlessInputCommand::EKind;
	auto Press = [this](const FName& Key)
	{
		// A second down for a held key adds nothing, so KeysJustPressed marks only the change from
		// up to down.
		if (!KeysDown.Contains(Key))
		{
			KeysDown.Add(Key);
			KeysJustPressed.AddUnique(Key);
		}
	};
	auto Release = [this](const FName& Key)
	{
		if (KeysDown.Remove(Key) > 0)
		{
			KeysJustReleased.AddUnique(Key);
		}
	};
	switch (Command.Kind)
	{
	case EKind::TouchDown:
	case EKind::TouchMove:
		bTouchPressed = true;
		TouchPosition = Command.Position;
		break;
	case EKind::TouchUp:
		bTouchPressed = false;
		break;
	case EKind::MouseMove:
		bMousePositionKnown = true;
		MousePosition = Command.Position;
		break;
	case EKind::MouseDown:
		if (Command.bHasPosition)
		{
			bMousePositionKnown = true;
			MousePosition = Command.Position;
		}
		Press(EKeys::LeftMouseButton.KeyName);
		break;
	case EKind::MouseUp:
		Release(EKeys::LeftMouseButton.KeyName);
		break;
	case EKind::KeyDown:
		Press(Command.Key);
		break;
	case EKind::KeyUp:
		Release(Command.Key);
		break;
	}
}

bool FHeadlessInputSource::ParseLine(const FString& InLine, int32 LineNumber, TArray<FHeadlessInputCommand>& OutCommands, FString& OutError)
{
	using EKind = FHeadlessInputCommand::EKind;
	using EWhen = FHeadlessInputCommand::EWhen;
	FString Line = InLine;
	int32 Hash = INDEX_NONE;
	if (Line.FindChar('#', Hash))
	{
		Line = Line.Left(Hash);
	}
	TArray<FString> Tokens;
	Line.ParseIntoArrayWS(Tokens);
	if (Tokens.IsEmpty())
	{
		return true;
	}
	if (Tokens.Num() < 2)
	{
		OutError = TEXT("expected a moment and an event");
		return false;
	}

	FHeadlessInputCommand Command;
	Command.LineNumber = LineNumber;
	const FString& When = Tokens[0];
	double Number = 0.0;
	if (When.Equals(TEXT("now"), ESearchCase::IgnoreCase))
	{
		Command.When = EWhen::Now;
	}
	else if (When.EndsWith(TEXT("s"), ESearchCase::IgnoreCase) && ReadNumber(When.LeftChop(1), Number) && Number >= 0.0)
	{
		// 2.5s loses its suffix and becomes 2.5 seconds; without the suffix, 2.5 would fail the
		// whole-number test for frames.
		Command.When = EWhen::Seconds;
		Command.Seconds = Number;
	}
	else if (ReadNumber(When, Number) && Number >= 0.0 && Number == std::floor(Number) && Number < 9.0e15)
	{
		// Below 9.0e15 each whole number is exact in a double, so the cast to int64 neither rounds
		// nor overflows.
		Command.When = EWhen::Frame;
		Command.Frame = static_cast<int64>(Number);
	}
	else
	{
		OutError = FString::Printf(TEXT("bad moment '%s' (a frame number, seconds such as 2.5s, or now)"), *When);
		return false;
	}

	const FString Event = Tokens[1].ToLower();
	const FString Verb = Tokens.Num() > 2 ? Tokens[2].ToLower() : FString();
	bool bTwoHalves = false;
	EKind Release = EKind::TouchUp;
	if (Event == TEXT("touch") && (Verb == TEXT("down") || Verb == TEXT("move")))
	{
		Command.Kind = Verb == TEXT("down") ? EKind::TouchDown : EKind::TouchMove;
		if (!ReadPosition(Tokens, 3, Command, OutError))
		{
			return false;
		}
	}
	else if (Event == TEXT("touch") && Verb == TEXT("up"))
	{
		Command.Kind = EKind::TouchUp;
		if (!ExpectCount(Tokens, 3, OutError))
		{
			return false;
		}
	}
	else if (Event == TEXT("mouse") && Verb == TEXT("move"))
	{
		Command.Kind = EKind::MouseMove;
		if (!ReadPosition(Tokens, 3, Command, OutError))
		{
			return false;
		}
	}
	else if (Event == TEXT("mouse") && Verb == TEXT("down"))
	{
		Command.Kind = EKind::MouseDown;
		// A bare mouse down has three tokens and presses wherever the mouse last was; with more,
		// exactly two coordinates must follow.
		if (Tokens.Num() != 3 && !ReadPosition(Tokens, 3, Command, OutError))
		{
			return false;
		}
	}
	else if (Event == TEXT("mouse") && Verb == TEXT("up"))
	{
		Command.Kind = EKind::MouseUp;
		if (!ExpectCount(Tokens, 3, OutError))
		{
			return false;
		}
	}
	else if (Event == TEXT("key") && (Verb == TEXT("down") || Verb == TEXT("up") || Verb == TEXT("press")))
	{
		if (!ExpectCount(Tokens, 4, OutError))
		{
			OutError = TEXT("expected one key name");
			return false;
		}
		Command.Kind = Verb == TEXT("up") ? EKind::KeyUp : EKind::KeyDown;
		Command.Key = FName(*Tokens[3]);
		bTwoHalves = Verb == TEXT("press");
		Release = EKind::KeyUp;
	}
	else if (Event == TEXT("tap") || Event == TEXT("click"))
	{
		Command.Kind = Event == TEXT("tap") ? EKind::TouchDown : EKind::MouseDown;
		// tap and click have no verb, so coordinates start at token 2: in "10 tap 5 6" they are 5
		// and 6.
		if (!ReadPosition(Tokens, 2, Command, OutError))
		{
			return false;
		}
		bTwoHalves = true;
		Release = Event == TEXT("tap") ? EKind::TouchUp : EKind::MouseUp;
	}
	else
	{
		OutError = FString::Printf(TEXT("unknown event '%s'"), *FString::Join(Tokens, TEXT(" ")).RightChop(When.Len() + 1));
		return false;
	}
	OutCommands.Add(Command);
	if (bTwoHalves)
	{
		// The release keeps the key and line number of its press but waits a frame, so that code
		// polling once a frame sees the key or touch held. It directly follows the press in the
		// list.
		FHeadlessInputCommand Up = Command;
		Up.When = EWhen::NextFrame;
		Up.Kind = Release;
		Up.bHasPosition = false;
		OutCommands.Add(Up);
	}
	return true;
}

FHeadlessInputSource::~FHeadlessInputSource()
{
	if (Descriptor >= 0)
	{
		::close(Descriptor);
	}
}

bool FHeadlessInputSource::Open(const FString& Path)
{
	// O_NONBLOCK keeps the open and later reads of a pipe from stalling the frame when no writer
	// has sent anything. The old descriptor is closed only after this succeeds, so a failed Open
	// leaves the current script running.
	const int NewDescriptor = ::open(*Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (NewDescriptor < 0)
	{
		UE_LOG(LogHeadlessInput, Warning, TEXT("Cannot open the input script %s"), *Path);
		return false;
	}
	if (Descriptor >= 0)
	{
		::close(Descriptor);
	}
	Descriptor = NewDescriptor;
	return true;
}

void FHeadlessInputSource::Feed(const FString& Text)
{
	Buffer += Text.ToStdString();
	TakeLines();
}

void FHeadlessInputSource::ReadAvailable()
{
	if (Descriptor < 0)
	{
		return;
	}
	char Chunk[4096];
	for (;;)
	{
		const ssize_t Count = ::read(Descriptor, Chunk, sizeof(Chunk));
		if (Count > 0)
		{
			Buffer.append(Chunk, static_cast<size_t>(Count));
			continue;
		}
		if (Count < 0 && errno == EINTR)
		{
			continue;
		}
		break; // end of what is there now, or nothing yet from a pipe
	}
	TakeLines();
}

void FHeadlessInputSource::TakeLines()
{
	size_t Start = 0;
	// Only text up to a newline is parsed; an unfinished tail such as "5 tap 1" stays in Buffer
	// until the rest of its line arrives.
	for (size_t End = Buffer.find('\n'); End != std::string::npos; End = Buffer.find('\n', Start))
	{
		std::string Line = Buffer.substr(Start, End - Start);
		if (!Line.empty() && Line.back() == '\r')
		{
			Line.pop_back();
		}
		Start = End + 1;
		// Blank lines count too, so the number in a warning matches the script.
		++LineCount;
		FString Error;
		if (!ParseLine(FString(Line), LineCount, Pending, Error))
		{
			++ErrorCount;
			UE_LOG(LogHeadlessInput, Warning, TEXT("Input script line %d skipped: %s"), LineCount, *Error);
		}
	}
	Buffer.erase(0, Start);
}

bool FHeadlessInputSource::IsDue(const FHeadlessInputCommand& Command, int64 FrameNumber, double Seconds)
{
	switch (Command.When)
	{
	case FHeadlessInputCommand::EWhen::Frame:
		// At or after, not equal: a command that arrives late, say for frame 10 during frame 12,
		// still runs.
		return FrameNumber >= Command.Frame;
	case FHeadlessInputCommand::EWhen::Seconds:
		return Seconds >= Command.Seconds;
	case FHeadlessInputCommand::EWhen::Now:
	case FHeadlessInputCommand::EWhen::NextFrame:
		return true;
	}
	return true;
}

void FHeadlessInputSource::BeginFrame(int64 FrameNumber, double SecondsSinceStart)
{
	ReadAvailable();
	// Cleared before anything is applied, so that releases held over from the last frame and this
	// frame's commands both show up as changes for this frame.
	State.KeysJustPressed.Reset();
	State.KeysJustReleased.Reset();
	for (const FHeadlessInputCommand& Release : Releases)
	{
		State.Apply(Release);
	}
	Releases.Reset();
	// The queue stops at the first command that isn't due, so order beats time: after a line for
	// frame 10, a line for frame 5 also waits for frame 10.
	while (NextPending < Pending.Num() && IsDue(Pending[NextPending], FrameNumber, SecondsSinceStart))
	{
		const FHeadlessInputCommand& Command = Pending[NextPending++];
		if (Command.When == FHeadlessInputCommand::EWhen::NextFrame)
		{
			Releases.Add(Command);
		}
		else
		{
			State.Apply(Command);
		}
	}
	if (NextPending == Pending.Num())
	{
		Pending.Reset();
		NextPending = 0;
	}
}
