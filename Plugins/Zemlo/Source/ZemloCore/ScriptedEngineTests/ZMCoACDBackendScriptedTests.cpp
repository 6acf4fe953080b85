// The "CoACD" backend against the scripted engine: every result code, notice and
// message path, the records it builds, and the helpers and result it always gives back.

#include "Async/TaskGraphInterfaces.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMSolverThreads.h"
#include "HAL/PlatformTime.h"
#include "Tasks/Task.h"
#include "ZMPipelineTestKit.h"
#include "ZMScriptedCoACDEngine.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using ZMPipelineTestKit::FRequestHolder;
using ZMPipelineTestKit::FScopedConsoleValue;

namespace
{
	// The host's own wording for a cancelled request. The engine's message is shorter ("Collision
	// generation was cancelled."), so comparing Error with this text shows which of the two
	// reached the caller.
	const char* const CancelledText = "Collision generation was cancelled or exceeded its time budget.";

	// Each test scripts the engine, runs the backend through the registry and compares the result
	// with what the engine recorded. The script, the record and the helper count are globals
	// shared by the tests, so SetUp clears the first two and TearDown checks that nothing is still
	// held.
	class ZMCoACDScripted : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			FTaskGraphInterface::Startup(4, 2);
			// The default script plays a success without pieces, which is enough for a test that
			// only looks at what the engine was given.
			ZMScriptedEngine::Reset();
		}

		void TearDown() override
		{
			// Whatever the path, the engine's result was released and the helpers went back.
			EXPECT_EQ(ZMScriptedEngine::Record().LivePieces, 0);
			// Console values scoped in a test body are already restored here. Helpers still
			// counted as lent would reduce what the following tests can borrow.
			EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
		}

		FZMCollisionResult Run(const FRequestHolder& Holder, bool bWithProgress = true)
		{
			// The pointer from Find is used unchecked, so the backend has to be registered under
			// this name.
			return FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")))->Decompose(Holder.Request(bWithProgress));
		}

		/** A successful run of one piece whose engine fans out Items items when it may. */
		FZMCollisionResult RunFanningOut(const FRequestHolder& Holder, int Items)
		{
			ZMScriptedEngine::FScript Script;
			Script.ParallelItems = Items;
			Script.Pieces = {ZMScriptedEngine::Tetrahedron(0, 1)};
			// Reset also zeroes the call counts, so a caller can expect exactly one engine run
			// afterwards. A caller that runs again without Reset replays the same script.
			ZMScriptedEngine::Reset(Script);
			return Run(Holder);
		}

		int EngineRuns() const { return ZMScriptedEngine::Record().RunV2Calls + ZMScriptedEngine::Record().RunV3Calls; }
	};
}

TEST_F(ZMCoACDScripted, FlattensTheMeshAndFillsTheSettings)
{
	// With one thread the engine is entered through V2; the mesh and settings recorded there do
	// not depend on any helpers.
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 1);
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(1, 2, 3), FVector(4, 5, 6), FVector(7, 8, 9.5), FVector(-1, -2, -3)};
	Mesh.Triangles = {FIntVector(0, 1, 2), FIntVector(3, 2, 1)};
	FRequestHolder Holder(MoveTemp(Mesh));
	Holder.Settings.Threshold = 0.125;
	Holder.Settings.MaxHulls = 7;
	Holder.Settings.SampleResolution = 321;
	Holder.Settings.SearchIterations = 11;
	Holder.Settings.SearchDepth = 5;
	// The engine's seed is unsigned, so a negative one must arrive with its bits unchanged: -2
	// becomes 2^32 - 2, which is 0xFFFFFFFE.
	Holder.Settings.Seed = -2;
	Run(Holder);
	const ZMScriptedEngine::FRecord& Record = ZMScriptedEngine::Record();
	// Coordinates are laid out as x, y, z per vertex, so 4 vertices give 12 doubles; 2 triangles
	// give 6 indices below. The order of vertices and the winding of triangles must survive.
	EXPECT_EQ(Record.Vertices, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9.5, -1, -2, -3}));
	EXPECT_EQ(Record.Indices, (std::vector<int32_t>{0, 1, 2, 3, 2, 1}));
	EXPECT_EQ(Record.Settings.Threshold, 0.125);
	EXPECT_EQ(Record.Settings.MaxHulls, 7u);
	EXPECT_EQ(Record.Settings.SampleResolution, 321u);
	// FZMDecompositionSettings has no field for this value, so it does not follow from anything
	// set above.
	EXPECT_EQ(Record.Settings.SearchNodes, 20u);
	EXPECT_EQ(Record.Settings.SearchIterations, 11u);
	EXPECT_EQ(Record.Settings.SearchDepth, 5u);
	EXPECT_EQ(Record.Settings.Seed, 0xFFFFFFFEu);
	EXPECT_TRUE(Record.bHadCallbacks);
}

TEST_F(ZMCoACDScripted, PiecesBecomeConvexShapesInTheirOrder)
{
	ZMScriptedEngine::FScript Script;
	Script.Pieces = {ZMScriptedEngine::Tetrahedron(5, 1), ZMScriptedEngine::Tetrahedron(-3, 2), ZMScriptedEngine::Tetrahedron(0, 0.5)};
	// A fifth vertex gives the middle piece a count of its own, so vertices assigned to the wrong
	// shape would show in the counts below.
	Script.Pieces[1].Vertices.insert(Script.Pieces[1].Vertices.end(), {-2, 1, 1});
	ZMScriptedEngine::Reset(Script);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	const FZMCollisionResult Result = Run(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty());
	ASSERT_EQ(Result.Shapes.Num(), 3);
	EXPECT_EQ(Result.Shapes[0].Vertices.Num(), 4);
	EXPECT_EQ(Result.Shapes[1].Vertices.Num(), 5);
	// Tetrahedron(5, 1) puts its second corner at 5 + 1 = 6 on the x axis. The coordinates pass
	// through unscaled, which fits the identity transform checked below.
	EXPECT_EQ(Result.Shapes[0].Vertices[1], FVector(6, 0, 0));
	EXPECT_EQ(Result.Shapes[1].Vertices[4], FVector(-2, 1, 1));
	EXPECT_EQ(Result.Shapes[2].Vertices[3], FVector(0, 0, 0.5));
	for (const FZMShape& Shape : Result.Shapes)
	{
		EXPECT_EQ(Shape.Type, EZMHullType::Convex);
		EXPECT_TRUE(Shape.Transform.Equals(FTransform::Identity, 0.0));
		// The backend leaves identity and name unset; code that needs them has to assign them to
		// the returned shapes.
		EXPECT_EQ(Shape.HullId, FGuid());
		EXPECT_TRUE(Shape.Name.IsNone());
		EXPECT_EQ(Shape.CollisionEnabled, ECollisionEnabled::QueryAndPhysics);
		EXPECT_TRUE(Shape.bContributeToMass);
	}
	// Recomputing the hash from the returned shapes shows that their vertices are the ones the
	// solve's hash was taken from.
	EXPECT_EQ(Result.SolverOutputHash, FZMCollisionResult::HashShapes(Result.Shapes));
	EXPECT_NE(Result.SolverOutputHash, 0u);
	// Checked before the second run, because the counts add up until the next Reset.
	EXPECT_EQ(ZMScriptedEngine::Record().FreeCalls, 1);

	// The hash follows the engine's output: another piece order gives another hash.
	std::swap(ZMScriptedEngine::Script().Pieces[0], ZMScriptedEngine::Script().Pieces[2]);
	// Both swapped pieces have four vertices, so the hashed counts stay 4, 5, 4 and only the order
	// of the vertex bytes makes the difference.
	EXPECT_NE(Run(Holder).SolverOutputHash, Result.SolverOutputHash);
}

TEST_F(ZMCoACDScripted, ProgressIsScaledIntoNineTenths)
{
	ZMScriptedEngine::FScript Script;
	// The engine reports fractions from 0 to 1, and the host passes on 0.9 times each: 0.5 arrives
	// as 0.45 and 1.0 as 0.9. The stage text is not changed.
	Script.Progress = {{0.0, "Validating input"}, {0.5, "Decomposing part 1 of 2"}, {1.0, "Complete"}};
	Script.Pieces = {ZMScriptedEngine::Tetrahedron(0, 1)};
	ZMScriptedEngine::Reset(Script);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	Run(Holder);
	ASSERT_EQ(Holder.Progress.Reports.size(), 3u);
	EXPECT_EQ(Holder.Progress.Reports[0].first, 0.0);
	EXPECT_EQ(Holder.Progress.Reports[1].first, 0.45);
	EXPECT_EQ(Holder.Progress.Reports[2].first, 0.9);
	EXPECT_STREQ(*Holder.Progress.Reports[1].second, "Decomposing part 1 of 2");
	EXPECT_STREQ(*Holder.Progress.Reports[2].second, "Complete");

	// An unbound progress function is never called.
	FRequestHolder Quiet(ZMTestMeshes::MakeUnitCube());
	// The script still sends its three reports, and the engine calls the progress callback without
	// a null check. The host therefore has to supply a callback even when the request has no
	// function.
	EXPECT_TRUE(Run(Quiet, false).Error.IsEmpty());
	EXPECT_TRUE(Quiet.Progress.Reports.empty());
}

// A notice becomes a note when it starts with one of two known phrases, whatever the letter case
// and whatever follows. The "Note:" case shows that the phrase must stand at the start, and the
// one cut after "concavity" that it must be complete. Everything else is a warning, even an empty
// text.
TEST_F(ZMCoACDScripted, NoticesGoToNotesOrWarnings)
{
	struct FCase
	{
		const char* Notice;
		bool bNote;
	};
	const FCase Cases[] = {
		{"Disconnected closed components are decomposed independently; intersections between separate shells remain part of the collision union.", true},
		{"disconnected CLOSED components are decomposed independently", true},
		{"The hull count limit required exceeding the requested concavity threshold (0.05 -> 0.08).", true},
		{"the hull count limit required exceeding the requested concavity threshold", true},
		{"Note: The hull count limit required exceeding the requested concavity threshold", false},
		{"The hull count limit required exceeding the requested concavity", false},
		{"No further valid merges are available; the hull count limit could not be met.", false},
		{"", false},
	};
	for (const FCase& Case : Cases)
	{
		ZMScriptedEngine::FScript Script;
		Script.Notices = {Case.Notice};
		Script.Pieces = {ZMScriptedEngine::Tetrahedron(0, 1)};
		ZMScriptedEngine::Reset(Script);
		FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
		const FZMCollisionResult Result = Run(Holder);
		EXPECT_TRUE(Result.Error.IsEmpty()) << Case.Notice;
		const TArray<FString>& Expected = Case.bNote ? Result.Notes : Result.Warnings;
		const TArray<FString>& Other = Case.bNote ? Result.Warnings : Result.Notes;
		// One notice must give exactly one entry, in one list only; the empty notice is kept as an
		// entry too.
		ASSERT_EQ(Expected.Num(), 1) << Case.Notice;
		EXPECT_STREQ(*Expected[0], Case.Notice);
		EXPECT_TRUE(Other.IsEmpty()) << Case.Notice;
	}
}

// The manifold flag comes from searching the failure text for "not a 2-manifold" anywhere and in
// any letter case. "not a manifold" lacks the "2-" and leaves the flag unset.
TEST_F(ZMCoACDScripted, FailureTextsReachErrorAndMarkNonManifoldSources)
{
	struct FCase
	{
		// A std::string rather than a literal, since one case builds a text of 600 characters.
		std::string Message;
		bool bNotManifold;
	};
	const FCase Cases[] = {
		{"The mesh is not a 2-manifold!", true},
		{"CoACD refused: THE MESH IS NOT A 2-MANIFOLD", true},
		{"Mesh contains a non-finite vertex.", false},
		{"not a manifold", false},
		{std::string(600, 'x'), false},
	};
	for (const FCase& Case : Cases)
	{
		ZMScriptedEngine::FScript Script;
		Script.Code = ZM_COACD_FAILURE;
		Script.Message = Case.Message;
		// Notices that arrive before a failure must stay in the result; the count of one warning
		// below checks this.
		Script.Notices = {"A warning before the failure."};
		ZMScriptedEngine::Reset(Script);
		FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
		const FZMCollisionResult Result = Run(Holder);
		// The message field holds 511 characters and a terminator, so the 600-character text
		// arrives cut. For shorter messages substr returns the whole text.
		EXPECT_EQ(std::string(*Result.Error), Case.Message.substr(0, 511));
		EXPECT_EQ(Result.bSourceNotManifold, Case.bNotManifold) << Case.Message;
		EXPECT_TRUE(Result.Shapes.IsEmpty());
		EXPECT_FALSE(Result.bCancelled);
		EXPECT_EQ(Result.SolverOutputHash, 0u);
		EXPECT_EQ(Result.Warnings.Num(), 1);
		// A failed run has no pieces, but the host must still hand the result record back exactly
		// once.
		EXPECT_EQ(ZMScriptedEngine::Record().FreeCalls, 1);
	}
	// Any other code counts as a failure too.
	ZMScriptedEngine::Script().Code = 7;
	ZMScriptedEngine::Script().Message = "Strange.";
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	EXPECT_STREQ(*Run(Holder).Error, "Strange.");
}

TEST_F(ZMCoACDScripted, EngineCancellationGivesTheDriversCancelledResult)
{
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 3);
	ZMScriptedEngine::FScript Script;
	// This notice would become a note in a successful run. Notes must be empty below, so
	// cancellation drops what was collected before it.
	Script.Notices = {"Disconnected closed components are decomposed independently"};
	Script.Code = ZM_COACD_CANCELLED;
	Script.Message = "Collision generation was cancelled.";
	ZMScriptedEngine::Reset(Script);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	const FZMCollisionResult Result = Run(Holder);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, CancelledText);
	EXPECT_TRUE(Result.Notes.IsEmpty());
	EXPECT_FALSE(Result.bSourceNotManifold);
	// The solve had begun, so its thread allowance is still reported. A request cancelled
	// beforehand reports 0 instead.
	EXPECT_EQ(Result.SolverThreads, 3);
	EXPECT_EQ(ZMScriptedEngine::Record().FreeCalls, 1);
}

TEST_F(ZMCoACDScripted, TheHostAnswersCancellationFromTheToken)
{
	ZMScriptedEngine::FScript Script;
	Script.bAskCancel = true;
	Script.Pieces = {ZMScriptedEngine::Tetrahedron(0, 1)};
	ZMScriptedEngine::Reset(Script);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	EXPECT_TRUE(Run(Holder).Error.IsEmpty());
	EXPECT_EQ(ZMScriptedEngine::Record().CancelAnswer, 0);

	// A deadline that passes during the solve: the engine's question gets 1.
	FScopedManualPlatformClock Clock(5000.0);
	FRequestHolder Timed(ZMTestMeshes::MakeUnitCube());
	// The manual clock stands at 5000, so the budget ends at 5001. The progress report moves the
	// clock to 5002, and the engine asks about cancellation only after its reports, so the answer
	// must be 1.
	Timed.Cancel.SetTimeBudget(1.0);
	Timed.Progress.Function = [&Clock](double, const FString&)
	{ Clock.Advance(2.0); };
	// Added without Reset, so the cancellation question and the piece scripted above stay in
	// force.
	ZMScriptedEngine::Script().Progress = {{0.0, "Validating input"}};
	const FZMCollisionResult Result = Run(Timed);
	EXPECT_EQ(ZMScriptedEngine::Record().CancelAnswer, 1);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, CancelledText);
}

TEST_F(ZMCoACDScripted, AlreadyCancelledRequestNeverReachesTheEngine)
{
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	Holder.Cancel.Cancel();
	const FZMCollisionResult Result = Run(Holder);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, CancelledText);
	// Still the field's default, as no solve was set up. With no engine call there is also no
	// result to free.
	EXPECT_EQ(Result.SolverThreads, 0);
	EXPECT_EQ(EngineRuns(), 0);
	EXPECT_EQ(ZMScriptedEngine::Record().FreeCalls, 0);
}

TEST_F(ZMCoACDScripted, OneThreadUsesTheSingleThreadedEntry)
{
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 1);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	// Ten items are scripted, but V2 brings no parallel record, so the engine does not fan out and
	// only the calling thread counts as used.
	const FZMCollisionResult Result = RunFanningOut(Holder, 10);
	EXPECT_EQ(ZMScriptedEngine::Record().RunV2Calls, 1);
	EXPECT_EQ(ZMScriptedEngine::Record().RunV3Calls, 0);
	EXPECT_FALSE(ZMScriptedEngine::Record().bHadParallel);
	EXPECT_EQ(Result.SolverThreads, 1);
	EXPECT_EQ(Result.SolverThreadsUsed, 1);
}

TEST_F(ZMCoACDScripted, BorrowedHelpersRunTheEnginesParallelFor)
{
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 4);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	const FZMCollisionResult Result = RunFanningOut(Holder, 300);
	const ZMScriptedEngine::FRecord& Record = ZMScriptedEngine::Record();
	EXPECT_EQ(Record.RunV3Calls, 1);
	ASSERT_TRUE(Record.bHadParallel);
	// The literal does not follow the struct, so a change to the record's size fails here.
	EXPECT_EQ(Record.Parallel.StructSize, 24u);
	// Concurrency includes the solving thread: 4 means 3 borrowed helpers.
	EXPECT_EQ(Record.Parallel.Concurrency, 4);
	// Each of the 300 indices must run exactly once, whichever thread takes it.
	EXPECT_EQ(Record.ItemRuns, std::vector<int>(300, 1));
	EXPECT_EQ(Result.SolverThreads, 4);
	EXPECT_EQ(Result.SolverThreadsUsed, Record.ParallelForReturn);
	// Scheduling decides how many helpers join in time, so only the range from 1 to 4 can be
	// expected.
	EXPECT_GE(Result.SolverThreadsUsed, 1);
	EXPECT_LE(Result.SolverThreadsUsed, 4);

	// Helpers that are never scheduled leave the solve to its own thread.
	UE::Tasks::FScopedHeldLaunches Hold;
	// This replays the script of the first run. The helpers are borrowed, so 4 threads are
	// allowed, but the solving thread has to finish all items alone instead of waiting for them.
	const FZMCollisionResult Held = Run(Holder);
	EXPECT_EQ(ZMScriptedEngine::Record().ItemRuns, std::vector<int>(300, 1));
	EXPECT_EQ(Held.SolverThreads, 4);
	EXPECT_EQ(Held.SolverThreadsUsed, 1);
	EXPECT_EQ(Held.SolverOutputHash, Result.SolverOutputHash);
}

TEST_F(ZMCoACDScripted, ExhaustedBudgetRunsAlone)
{
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 4);
	const FScopedConsoleValue Budget(TEXT("zm.CoACD.HelperBudget"), 2);
	ZMScriptedEngine::Reset(ZMScriptedEngine::FScript{.Pieces = {ZMScriptedEngine::Tetrahedron(0, 1)}});
	// A limit of 4 threads would ask for 3 helpers, but the budget allows 2. Taking both leaves
	// none for the solve below, which falls back to V2.
	const int32 Lent = ZMSolverThreads::BorrowHelpers();
	EXPECT_EQ(Lent, 2);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	const FZMCollisionResult Result = Run(Holder);
	EXPECT_EQ(ZMScriptedEngine::Record().RunV2Calls, 1);
	EXPECT_EQ(Result.SolverThreads, 1);
	// The solve must neither borrow more nor return helpers it did not take.
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 2);
	// Needed before TearDown, which expects the count to be 0.
	ZMSolverThreads::ReturnHelpers(Lent);
}

TEST_F(ZMCoACDScripted, AThrowingProgressFunctionStillGivesEverythingBack)
{
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 4);
	ZMScriptedEngine::FScript Script;
	Script.Progress = {{0.0, "Validating input"}};
	ZMScriptedEngine::Reset(Script);
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	Holder.Progress.Function = [](double, const FString&)
	{
		// Helpers are borrowed before the engine starts, so 3 of them (4 threads less the solving
		// one) are out when the exception leaves this function.
		EXPECT_EQ(GZMSolverHelpersInUse.load(), 3);
		throw std::runtime_error("sink failed");
	};
	EXPECT_THROW(Run(Holder), std::runtime_error);
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
	// The exception skips the engine's normal return, so the host has to free the result while
	// unwinding.
	EXPECT_EQ(ZMScriptedEngine::Record().FreeCalls, 1);
}

TEST_F(ZMCoACDScripted, MeshesTheRecordCanHoldAreHandedOverAsTheyAre)
{
	// The engine judges bad meshes; the host passes even an empty one without touching memory it does not own.
	ZMScriptedEngine::FScript Script;
	Script.Code = ZM_COACD_FAILURE;
	Script.Message = "Expected a non-empty closed triangle mesh with 32-bit indices.";
	ZMScriptedEngine::Reset(Script);
	// Holds no mesh, so the engine receives counts of 0 and has nothing to copy.
	FRequestHolder Empty;
	const FZMCollisionResult Result = Run(Empty);
	EXPECT_STREQ(*Result.Error, "Expected a non-empty closed triangle mesh with 32-bit indices.");
	EXPECT_TRUE(ZMScriptedEngine::Record().Vertices.empty());
	EXPECT_TRUE(ZMScriptedEngine::Record().Indices.empty());
	EXPECT_FALSE(Result.bSourceNotManifold);
}
