// The headless input script: its line format, when events take effect, and
// reading from a file or a pipe while the game runs.

#include "Framework/HeadlessInputSource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
	using EKind = FHeadlessInputCommand::EKind;
	using EWhen = FHeadlessInputCommand::EWhen;

	// The process id in the name keeps test runs going on at the same time from using each other's
	// files.
	FString TempPath(const char* Name)
	{
		return FString((std::filesystem::temp_directory_path() / (std::string("zm-input-") + std::to_string(::getpid()) + "-" + Name)).string());
	}

	// Runs frames First..Last (one frame every 1/60 s) and returns the state after each.
	TArray<FHeadlessInputState> RunFrames(FHeadlessInputSource& Source, int64 First, int64 Last)
	{
		TArray<FHeadlessInputState> States;
		// Both ends are included, so an index into the result equals the frame number only when
		// First is 0, as it is for the callers that index it. Frame number and time advance
		// together, which lets frame and seconds events share one script.
		for (int64 Frame = First; Frame <= Last; ++Frame)
		{
			Source.BeginFrame(Frame, Frame / 60.0);
			States.Add(Source.GetState());
		}
		return States;
	}
}

TEST(HeadlessInput, ParsesEveryEventForm)
{
	// When, Kind and the position describe the first command that the line yields. Events without
	// coordinates are expected at (0, 0), and for lines that yield no command these fields are
	// mere fillers that are not compared.
	struct FCase
	{
		const char* Line;
		int32 Commands;
		EWhen When;
		EKind Kind;
		double X, Y;
	} Cases[] = {
		{"120 touch down 640 360", 1, EWhen::Frame, EKind::TouchDown, 640, 360},
		{"2.5s touch move 10.5 -3", 1, EWhen::Seconds, EKind::TouchMove, 10.5, -3},
		{"now touch up", 1, EWhen::Now, EKind::TouchUp, 0, 0},
		{"3 mouse move 1 2   # a comment", 1, EWhen::Frame, EKind::MouseMove, 1, 2},
		{"3 MOUSE DOWN", 1, EWhen::Frame, EKind::MouseDown, 0, 0},
		{"3 mouse down 5 6", 1, EWhen::Frame, EKind::MouseDown, 5, 6},
		{"4 mouse up", 1, EWhen::Frame, EKind::MouseUp, 0, 0},
		{"9 key down Escape", 1, EWhen::Frame, EKind::KeyDown, 0, 0},
		{"9 key press Escape", 2, EWhen::Frame, EKind::KeyDown, 0, 0},
		{"1s tap 960 396", 2, EWhen::Seconds, EKind::TouchDown, 960, 396},
		{"10 click 100 200", 2, EWhen::Frame, EKind::MouseDown, 100, 200},
		{"   # only a comment", 0, EWhen::Now, EKind::MouseMove, 0, 0},
		{"", 0, EWhen::Now, EKind::MouseMove, 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		TArray<FHeadlessInputCommand> Commands;
		FString Error;
		ASSERT_TRUE(FHeadlessInputSource::ParseLine(FString(Case.Line), 7, Commands, Error)) << Case.Line << ": " << *Error;
		ASSERT_EQ(Commands.Num(), Case.Commands) << Case.Line;
		if (Case.Commands > 0)
		{
			EXPECT_EQ(Commands[0].When, Case.When) << Case.Line;
			EXPECT_EQ(Commands[0].Kind, Case.Kind) << Case.Line;
			EXPECT_EQ(Commands[0].Position.X, Case.X) << Case.Line;
			EXPECT_EQ(Commands[0].Position.Y, Case.Y) << Case.Line;
			// The number handed to ParseLine has to come back in the command.
			EXPECT_EQ(Commands[0].LineNumber, 7);
		}
		// Press, tap and click expand into a down and an up. The up is set for the frame after the
		// down, whatever form of time the line used, so the press lasts one frame.
		if (Case.Commands == 2)
		{
			EXPECT_EQ(Commands[1].When, EWhen::NextFrame) << Case.Line;
		}
	}
}

TEST(HeadlessInput, RefusesMalformedLinesWithAReason)
{
	// The cases cover a missing, negative or non-numeric time, a fraction without the "s" of
	// seconds, missing, surplus or non-numeric arguments, an unknown event, and a time with no
	// event.
	for (const char* Line : {"touch down 1 2", "x12 touch up", "-3 touch up", "1.5 touch up", "5 touch down 1", "5 touch down 1 two",
			 "5 touch up now", "5 key down", "5 key down A B", "5 jump", "5 mouse down 1", "5 tap", "nan touch up", "5s"})
	{
		TArray<FHeadlessInputCommand> Commands;
		FString Error;
		EXPECT_FALSE(FHeadlessInputSource::ParseLine(FString(Line), 1, Commands, Error)) << Line;
		EXPECT_FALSE(Error.IsEmpty()) << Line;
		// A refused line must not leave half of its commands behind, since a caller could queue
		// them.
		EXPECT_TRUE(Commands.IsEmpty()) << Line;
	}
}

TEST(HeadlessInput, EventsArriveAtTheirFrameAndTime)
{
	FHeadlessInputSource Source;
	Source.Feed(FString(TEXT("2 touch down 10 20\n"
							 "0.1s touch move 30 40\n" // frame 6 at 60 frames per second
							 "8 touch up\n"
							 "bogus line\n"
							 "9 mouse move 7 8\n")));
	// The bad line is counted and skipped; the mouse move after it still arrives on frame 9.
	EXPECT_EQ(Source.GetErrorCount(), 1);
	const TArray<FHeadlessInputState> States = RunFrames(Source, 0, 10);
	EXPECT_FALSE(States[1].bTouchPressed);
	EXPECT_TRUE(States[2].bTouchPressed);
	EXPECT_EQ(States[2].TouchPosition, FVector2D(10, 20));
	EXPECT_EQ(States[5].TouchPosition, FVector2D(10, 20));
	EXPECT_EQ(States[6].TouchPosition, FVector2D(30, 40));
	// State carries over frames without events: the touch from frame 2 holds until the release on
	// frame 8.
	EXPECT_TRUE(States[7].bTouchPressed);
	EXPECT_FALSE(States[8].bTouchPressed);
	// Touch events do not supply a mouse position; it stays unknown until the first mouse event.
	EXPECT_FALSE(States[8].bMousePositionKnown);
	EXPECT_TRUE(States[9].bMousePositionKnown);
	EXPECT_EQ(States[9].MousePosition, FVector2D(7, 8));
	EXPECT_EQ(Source.GetPendingCount(), 0);
}

TEST(HeadlessInput, LaterLinesWaitForEarlierOnes)
{
	FHeadlessInputSource Source;
	// The queue is worked through in line order. The mouse move is due on frame 2 but stands
	// behind a key due on frame 5, so both take effect on frame 5.
	Source.Feed(FString(TEXT("5 key down Escape\n2 mouse move 1 1\n")));
	const TArray<FHeadlessInputState> States = RunFrames(Source, 0, 5);
	EXPECT_FALSE(States[4].bMousePositionKnown);
	EXPECT_TRUE(States[5].bMousePositionKnown);
	EXPECT_TRUE(States[5].IsKeyDown(EKeys::Escape));
}

TEST(HeadlessInput, PressesLastOneFrameAndCountAsJustPressedOnce)
{
	FHeadlessInputSource Source;
	Source.Feed(FString(TEXT("3 click 50 60\n3 key press escape\n6 key down SpaceBar\n6 key up SpaceBar\n7 tap 1 2\n")));
	const TArray<FHeadlessInputState> States = RunFrames(Source, 0, 9);
	EXPECT_FALSE(States[2].IsKeyDown(EKeys::LeftMouseButton));
	EXPECT_TRUE(States[3].IsKeyDown(EKeys::LeftMouseButton));
	// The click's release is due on frame 4, yet the key press on the next line still arrives on
	// frame 3. A release set for the next frame must not hold back the lines behind it.
	EXPECT_TRUE(States[3].WasKeyJustPressed(EKeys::LeftMouseButton));
	EXPECT_EQ(States[3].MousePosition, FVector2D(50, 60));
	EXPECT_TRUE(States[3].WasKeyJustPressed(EKeys::Escape)); // key names ignore case
	EXPECT_FALSE(States[4].IsKeyDown(EKeys::LeftMouseButton));
	EXPECT_TRUE(States[4].WasKeyJustReleased(EKeys::LeftMouseButton));
	EXPECT_FALSE(States[4].WasKeyJustPressed(EKeys::Escape));
	// The just-pressed and just-released marks last for a single frame: pressed on 3, released on
	// 4, nothing on 5.
	EXPECT_FALSE(States[5].WasKeyJustReleased(EKeys::Escape));
	// Down and up within one frame: just pressed, not down.
	EXPECT_TRUE(States[6].WasKeyJustPressed(EKeys::SpaceBar));
	EXPECT_FALSE(States[6].IsKeyDown(EKeys::SpaceBar));
	EXPECT_TRUE(States[7].bTouchPressed);
	EXPECT_FALSE(States[8].bTouchPressed);
}

TEST(HeadlessInput, ReadsAFileAsItGrows)
{
	const FString Path = TempPath("script.txt");
	FILE* File = std::fopen(*Path, "w");
	ASSERT_NE(File, nullptr);
	std::fputs("1 touch down 5 5\n2 touch u", File); // the second line is not finished yet
	// Pushes the bytes out of the stdio buffer; without this the source could open the file and
	// find it empty.
	std::fflush(File);
	FHeadlessInputSource Source;
	ASSERT_TRUE(Source.Open(Path));
	// Frame 2 goes by while its line still lacks a newline. The source has to hold the fragment
	// back, neither acting on it nor counting it as an error.
	RunFrames(Source, 0, 3);
	EXPECT_TRUE(Source.GetState().bTouchPressed);
	// Completes the held line as "2 touch up". Its frame has passed, so it takes effect on the
	// next frame that runs, frame 4. Closing the file also flushes it before that read.
	std::fputs("p\n", File);
	std::fclose(File);
	Source.BeginFrame(4, 4 / 60.0);
	EXPECT_FALSE(Source.GetState().bTouchPressed);
	EXPECT_EQ(Source.GetErrorCount(), 0);
	std::remove(*Path);
	FHeadlessInputSource Missing;
	EXPECT_FALSE(Missing.Open(TempPath("missing.txt")));
	// A source that failed to open can still be run each frame and reports an empty state.
	Missing.BeginFrame(0, 0.0);
	EXPECT_FALSE(Missing.GetState().bTouchPressed);
}

TEST(HeadlessInput, ReadsAPipeWithoutBlocking)
{
	const FString Path = TempPath("pipe");
	// mkfifo fails if the path exists, so the name has to be unique to this process and the pipe
	// is removed at the end.
	ASSERT_EQ(::mkfifo(*Path, 0600), 0);
	FHeadlessInputSource Source;
	ASSERT_TRUE(Source.Open(Path));
	Source.BeginFrame(0, 0.0); // no writer yet: returns at once
	// A non-blocking open for writing succeeds only while some process has the pipe open for
	// reading. Success thus shows that the source kept its end open after a frame without a
	// writer.
	const int Writer = ::open(*Path, O_WRONLY | O_NONBLOCK);
	ASSERT_GE(Writer, 0);
	// Now a writer exists but has sent nothing, which a read reports differently from having no
	// writer. The frame must get through this case as well.
	Source.BeginFrame(1, 0.1);
	const char Line[] = "now key down Escape\n";
	// The size less one leaves out the terminating zero, which is no part of the script.
	ASSERT_EQ(::write(Writer, Line, sizeof(Line) - 1), static_cast<ssize_t>(sizeof(Line) - 1));
	Source.BeginFrame(2, 0.2);
	EXPECT_TRUE(Source.GetState().WasKeyJustPressed(EKeys::Escape));
	::close(Writer);
	// With the writer gone the pipe reads as ended. That must not reset the state: the key stays
	// down because no release was sent.
	Source.BeginFrame(3, 0.3);
	EXPECT_TRUE(Source.GetState().IsKeyDown(EKeys::Escape));
	std::remove(*Path);
}
