// The C entry's refusals and failures, the order its checks run in, the
// result record's life cycle, cancellation and re-entrancy.

#include "DriverTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <array>
#include <limits>
#include <map>

using namespace zm_driver_test;
using zm_coacd_test::FCountingHost;

namespace
{

// Everything one call of the entry takes, valid until a case breaks it.
struct FInput
{
	FFlatMesh Mesh{zm_coacd_test::MakeUnitCube()};
	ZM_CoACD_Settings Settings = FastSettings();
	ZM_CoACD_ParallelOptions Parallel{};
	bool bWithParallel = false;
	bool bNullMesh = false;
	bool bNullSettings = false;

	// A default input has to succeed, or a case that breaks one thing could be refused for
	// another. The parallel record is filled in although bWithParallel keeps it from being passed:
	// a case that sets the flag then starts from a valid size and a concurrency of 1, which needs
	// no callback.
	FInput()
	{
		Parallel.StructSize = sizeof(ZM_CoACD_ParallelOptions);
		Parallel.Concurrency = 1;
	}
};

struct FCallOutcome
{
	// The tests expect 0 for failure, 1 for success and 2 for cancellation, so -1 marks an outcome
	// that was not filled in.
	int Code = -1;
	std::string Message;
	bool bEmpty = false;
	std::vector<zm_coacd_test::FProgressReport> Reports;
};

// Makes one call with a host that records progress and copies out what the checks need. The
// message and the emptiness of the record have to be read before ZM_CoACD_Free, which zeroes the
// record and would make a leftover piece invisible.
FCallOutcome Call(const FInput& In)
{
	FCountingHost Host;
	const ZM_CoACD_Callbacks Callbacks = Host.Callbacks();
	const ZM_CoACD_Mesh Record = In.Mesh.Record();
	ZM_CoACD_Result Result{};
	FCallOutcome Out;
	Out.Code = ZM_CoACD_RunV3(In.bNullMesh ? nullptr : &Record, In.bNullSettings ? nullptr : &In.Settings, &Callbacks, In.bWithParallel ? &In.Parallel : nullptr, &Result);
	Out.Message = Result.Message;
	Out.bEmpty = Result.Pieces == nullptr && Result.NumPieces == 0;
	Out.Reports = Host.Reports();
	ZM_CoACD_Free(&Result);
	return Out;
}

// The tests compare these texts with the whole message, so rewording one in the library means
// changing it here as well.
const char* const ParallelTooSmall = "Unsupported parallel options: the structure is smaller than this library's.";
const char* const BadConcurrency = "The declared concurrency must be between 1 and 256.";
const char* const NoParallelFor = "A declared concurrency above 1 needs a parallel-for callback.";
const char* const NoInput = "Input and settings are required.";
const char* const NotAMesh = "Expected a non-empty closed triangle mesh with 32-bit indices.";
const char* const BadSettings = "Invalid decomposition settings.";
const char* const NonFinite = "Mesh contains a non-finite vertex.";
const char* const NoExtent = "Mesh has zero or unrepresentable extent.";
const char* const BadIndex = "Mesh contains an out-of-range triangle index.";
const char* const Repeated = "Mesh contains a triangle with repeated indices.";
const char* const Degenerate = "Mesh contains a degenerate triangle at its normalized scale.";
const char* const Budget = "The hull budget is smaller than the number of connected components; increase MaxHulls or combine the source geometry.";
const char* const NoVolume = "A connected component has no reliably measurable enclosed volume.";
const char* const NotManifold = "The mesh is not a 2-manifold!";

// A unit cube with a tetrahedron that shares one corner with it and pokes
// its far face through the cube: one component, every edge paired, but
// intersecting itself.
FFlatMesh SelfIntersecting()
{
	// The far face lies in the plane x + y + z = 2.5. The cube's corner (1, 1, 1) has the sum 3
	// and lies beyond it, while the face's centre, about (0.83, 0.83, 0.83), is inside the cube,
	// so the two surfaces cross. Reusing index 0 instead of adding a copy of that corner is what
	// joins both solids into one component.
	FFlatMesh Flat(zm_coacd_test::MakeUnitCube());
	Flat.Vertices.insert(Flat.Vertices.end(), {1.5, 0.5, 0.5, 0.5, 1.5, 0.5, 0.5, 0.5, 1.5});
	// 0 is the cube's corner at the origin; 8, 9, 10 the three new points.
	Flat.Indices.insert(Flat.Indices.end(), {0, 9, 8, 0, 8, 10, 0, 10, 9, 8, 9, 10});
	return Flat;
}

// The same quad twice, once with each winding: closed edges, no volume.
FFlatMesh DoubleSidedQuad()
{
	// Four vertices and four triangles are just enough to pass the size check, and each triangle
	// has an area of 0.5, so none is degenerate. The opposite windings cancel in the signed
	// volume, which leaves the volume check to refuse the mesh.
	FFlatMesh Flat;
	Flat.Vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
	Flat.Indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
	return Flat;
}

// One fault to apply to a fresh, valid FInput, with the exact text that the entry must answer.
struct FFailureCase
{
	const char* Name;
	std::function<void(FInput&)> Break;
	const char* Message;
	// Whether the entry got as far as reporting "Validating input".
	bool bReportsValidating;
};

}

TEST(ApiFailures, EveryRefusalHasItsTextAndLeavesTheRecordEmpty)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	// Many numeric cases sit one step outside a limit, such as 65537 hulls or a search depth of
	// 17; the test of accepted limits below holds the matching 65536 and 16. The lambdas take NaN
	// and Inf by value.
	const std::vector<FFailureCase> Cases = {
		{"struct size 23", [](FInput& I)
			{ I.bWithParallel = true; I.Parallel.StructSize = 23; },
			ParallelTooSmall, false},
		{"concurrency 0", [](FInput& I)
			{ I.bWithParallel = true; I.Parallel.Concurrency = 0; },
			BadConcurrency, false},
		{"concurrency 257", [](FInput& I)
			{ I.bWithParallel = true; I.Parallel.Concurrency = 257; },
			BadConcurrency, false},
		{"concurrency 2 without parallel-for", [](FInput& I)
			{ I.bWithParallel = true; I.Parallel.Concurrency = 2; },
			NoParallelFor, false},
		{"null mesh", [](FInput& I)
			{ I.bNullMesh = true; },
			NoInput, true},
		{"null settings", [](FInput& I)
			{ I.bNullSettings = true; },
			NoInput, true},
		{"3 vertices", [](FInput& I)
			{ I.Mesh.Vertices.resize(9); },
			NotAMesh, true},
		{"3 triangles", [](FInput& I)
			{ I.Mesh.Indices.resize(9); },
			NotAMesh, true},
		{"threshold 0", [](FInput& I)
			{ I.Settings.Threshold = 0.0; },
			BadSettings, true},
		{"threshold above 1", [](FInput& I)
			{ I.Settings.Threshold = 1.0000001; },
			BadSettings, true},
		{"threshold NaN", [NaN](FInput& I)
			{ I.Settings.Threshold = NaN; },
			BadSettings, true},
		{"threshold infinite", [Inf](FInput& I)
			{ I.Settings.Threshold = Inf; },
			BadSettings, true},
		{"max hulls 0", [](FInput& I)
			{ I.Settings.MaxHulls = 0; },
			BadSettings, true},
		{"max hulls 65537", [](FInput& I)
			{ I.Settings.MaxHulls = 65537; },
			BadSettings, true},
		{"sample resolution 0", [](FInput& I)
			{ I.Settings.SampleResolution = 0; },
			BadSettings, true},
		{"sample resolution 1000001", [](FInput& I)
			{ I.Settings.SampleResolution = 1000001; },
			BadSettings, true},
		{"search nodes 513", [](FInput& I)
			{ I.Settings.SearchNodes = 513; },
			BadSettings, true},
		{"search iterations 0", [](FInput& I)
			{ I.Settings.SearchIterations = 0; },
			BadSettings, true},
		{"search iterations 100001", [](FInput& I)
			{ I.Settings.SearchIterations = 100001; },
			BadSettings, true},
		{"search depth 17", [](FInput& I)
			{ I.Settings.SearchDepth = 17; },
			BadSettings, true},
		{"NaN coordinate", [NaN](FInput& I)
			{ I.Mesh.Vertices[13] = NaN; },
			NonFinite, true},
		{"infinite coordinate", [Inf](FInput& I)
			{ I.Mesh.Vertices.back() = -Inf; },
			NonFinite, true},
		{"all vertices at one point", [](FInput& I)
			{ std::fill(I.Mesh.Vertices.begin(), I.Mesh.Vertices.end(), 3.0); },
			NoExtent, true},
		{"extent overflows", [](FInput& I)
			{ I.Mesh.Vertices[0] = -1e308; I.Mesh.Vertices[3] = 1e308; },
			NoExtent, true},
		{"index -1", [](FInput& I)
			{ I.Mesh.Indices[4] = -1; },
			BadIndex, true},
		{"index equal to the vertex count", [](FInput& I)
			{ I.Mesh.Indices.back() = 8; },
			BadIndex, true},
		{"repeated index", [](FInput& I)
			{ I.Mesh.Indices[0] = 0; I.Mesh.Indices[1] = 0; I.Mesh.Indices[2] = 1; },
			Repeated, true},
		{"collinear triangle", [](FInput& I)
			{
				// The cube owns vertices 0 to 7, so the new ones are 8, 9 and 10. Their indices
				// are distinct and in range, which gets the triangle past the index checks; it
				// fails because its three points lie on one line.
				I.Mesh.Vertices.insert(I.Mesh.Vertices.end(), {5, 5, 5, 6, 6, 6, 7, 7, 7});
				I.Mesh.Indices.insert(I.Mesh.Indices.end(), {8, 9, 10});
			},
			Degenerate, true},
		{"two components, budget 1", [](FInput& I)
			{ I.Mesh.Append(zm_coacd_test::MakeUnitCube({3, 0, 0})); I.Settings.MaxHulls = 1; },
			Budget, true},
		{"double-sided quad", [](FInput& I)
			{ I.Mesh = DoubleSidedQuad(); },
			NoVolume, true},
		{"open box", [](FInput& I)
			{ I.Mesh.Indices.resize(I.Mesh.Indices.size() - 3); },
			NotManifold, true},
		{"self-intersecting", [](FInput& I)
			{ I.Mesh = SelfIntersecting(); },
			NotManifold, true},
	};
	for (const FFailureCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A new input for each case keeps one fault from carrying over into the next.
		FInput In;
		Case.Break(In);
		const FCallOutcome Out = Call(In);
		EXPECT_EQ(Out.Code, 0);
		EXPECT_EQ(Out.Message, Case.Message);
		EXPECT_TRUE(Out.bEmpty);
		if (Case.bReportsValidating)
		{
			// This has to be an ASSERT, since it leaves the test before Reports[0] is read from an
			// empty list.
			ASSERT_FALSE(Out.Reports.empty());
			EXPECT_EQ(Out.Reports[0].Stage, "Validating input");
			EXPECT_EQ(Out.Reports[0].Fraction, 0.0);
		}
		else
		{
			// The parallel options are checked before the first progress report, so a refusal
			// there reaches the host with no report at all.
			EXPECT_TRUE(Out.Reports.empty());
		}
	}
}

// One input with every fault at once; mending the reported fault reveals
// the next, so the sequence of texts is the order in which the checks run.
TEST(ApiFailures, ChecksRunInTheirFixedOrder)
{
	// The faults have to be independent: mending one must neither hide nor repair another that is
	// still to be reported.
	FInput In;
	In.bWithParallel = true;
	In.Parallel.StructSize = 23;
	In.Parallel.Concurrency = 0;
	In.bNullMesh = true;
	In.Settings.SearchDepth = 0;
	In.Mesh = FFlatMesh(zm_coacd_test::MakeUnitCube());
	In.Mesh.Append(zm_coacd_test::MakeUnitCube({3, 0, 0}));
	// Faults in the mesh: a NaN, a repeated triangle before an out-of-range
	// index (the index walk finishes before any triangle is looked at), a
	// collinear triangle, two components for a budget of one.
	In.Mesh.Vertices[0] = std::numeric_limits<double>::quiet_NaN();
	// The original corners are saved before the next line spoils the first one, so that the
	// mending step can put them back.
	const std::vector<int32_t> FirstTriangle(In.Mesh.Indices.begin(), In.Mesh.Indices.begin() + 3);
	In.Mesh.Indices[0] = In.Mesh.Indices[1];
	// The two cubes have 24 triangles, so this is slot 71. It is taken before the collinear
	// triangle is appended; afterwards the last slot would belong to that triangle.
	const size_t BadSlot = In.Mesh.Indices.size() - 1;
	const int32_t GoodIndex = In.Mesh.Indices[BadSlot];
	In.Mesh.Indices[BadSlot] = 1000;
	// The two cubes use vertices 0 to 15, so the collinear points become 16 to 18. The triangle
	// goes at the end, where cutting off three indices removes it without moving BadSlot.
	In.Mesh.Vertices.insert(In.Mesh.Vertices.end(), {5, 5, 5, 6, 6, 6, 7, 7, 7});
	In.Mesh.Indices.insert(In.Mesh.Indices.end(), {16, 17, 18});
	In.Settings.MaxHulls = 1;

	// The order of the entries is the order under test. A mend may lead straight into the next
	// fault: the concurrency goes from 0 to 2, not to 1, so that the missing parallel-for callback
	// is what gets reported next. The mesh mends capture their saved values by copy.
	const std::vector<std::pair<const char*, std::function<void(FInput&)>>> Steps = {
		{ParallelTooSmall, [](FInput& I)
			{ I.Parallel.StructSize = 24; }},
		{BadConcurrency, [](FInput& I)
			{ I.Parallel.Concurrency = 2; }},
		{NoParallelFor, [](FInput& I)
			{ I.bWithParallel = false; }},
		{NoInput, [](FInput& I)
			{ I.bNullMesh = false; }},
		{BadSettings, [](FInput& I)
			{ I.Settings.SearchDepth = 3; }},
		{NonFinite, [](FInput& I)
			{ I.Mesh.Vertices[0] = 0.0; }},
		{BadIndex, [=](FInput& I)
			{ I.Mesh.Indices[BadSlot] = GoodIndex; }},
		{Repeated, [=](FInput& I)
			{ std::copy(FirstTriangle.begin(), FirstTriangle.end(), I.Mesh.Indices.begin()); }},
		{Degenerate, [](FInput& I)
			{ I.Mesh.Indices.resize(I.Mesh.Indices.size() - 3); }},
		{Budget, [](FInput& I)
			{ I.Settings.MaxHulls = 2; }},
	};
	for (const auto& [Expected, Mend] : Steps)
	{
		SCOPED_TRACE(Expected);
		// The call comes before the mend, so each text is seen while its own fault and the later
		// ones are still present.
		const FCallOutcome Out = Call(In);
		EXPECT_EQ(Out.Code, 0);
		EXPECT_EQ(Out.Message, Expected);
		Mend(In);
	}
	// Success here shows that the list is complete for this input: no further fault was waiting
	// behind the last one. The three collinear points are still in the vertex array, but no
	// triangle uses them.
	const FCallOutcome Done = Call(In);
	EXPECT_EQ(Done.Code, 1) << Done.Message;
}

// The counterpart of the refusals above: values on the edge of a range must run to completion, so
// a check that wrongly excludes its own limit fails here. The parallel record may also be larger
// than the library's own, as the size of 64 shows.
TEST(ApiFailures, LimitsOfTheAcceptedRangesAreAccepted)
{
	const std::vector<std::pair<const char*, std::function<void(FInput&)>>> Cases = {
		{"threshold 1", [](FInput& I)
			{ I.Settings.Threshold = 1.0; }},
		{"max hulls 65536", [](FInput& I)
			{ I.Settings.MaxHulls = 65536; }},
		{"search depth 16, 1 iteration", [](FInput& I)
			{ I.Settings.SearchDepth = 16; I.Settings.SearchIterations = 1; }},
		{"search nodes 1 and 512", [](FInput& I)
			{ I.Settings.SearchNodes = 512; }},
		{"any seed", [](FInput& I)
			{ I.Settings.Seed = 0xffffffffu; }},
		{"concurrency 1 without parallel-for", [](FInput& I)
			{ I.bWithParallel = true; I.Parallel.Concurrency = 1; I.Parallel.ParallelFor = nullptr; }},
		{"larger parallel record", [](FInput& I)
			{ I.bWithParallel = true; I.Parallel.StructSize = 64; }},
	};
	for (const auto& [Name, Set] : Cases)
	{
		SCOPED_TRACE(Name);
		FInput In;
		Set(In);
		const FCallOutcome Out = Call(In);
		EXPECT_EQ(Out.Code, 1) << Out.Message;
	}
}

TEST(ApiFailures, ResultRecordLifeCycle)
{
	FFlatMesh Flat(zm_coacd_test::MakeUnitCube());
	const ZM_CoACD_Mesh Mesh = Flat.Record();
	const ZM_CoACD_Settings Settings = FastSettings();

	// A null record: nothing to write, failure.
	EXPECT_EQ(ZM_CoACD_RunV2(&Mesh, &Settings, nullptr, nullptr), 0);
	// Freeing a null record, or below a zeroed one, has to be harmless, so that callers can free
	// without asking whether a run took place.
	ZM_CoACD_Free(nullptr);

	ZM_CoACD_Result Result{};
	ZM_CoACD_Free(&Result);
	EXPECT_TRUE(IsAllZero(Result));
	ASSERT_EQ(ZM_CoACD_RunV2(&Mesh, &Settings, nullptr, &Result), 1);
	ASSERT_EQ(Result.NumPieces, 1u);
	EXPECT_EQ(Result.Message[0], '\0');
	// The address is kept so that the refused run below can be shown to have neither replaced nor
	// released the pieces.
	ZM_CoACD_Piece* const Pieces = Result.Pieces;

	// A filled record is refused without harm: the pieces stay.
	EXPECT_EQ(ZM_CoACD_RunV2(&Mesh, &Settings, nullptr, &Result), 0);
	EXPECT_STREQ(Result.Message, "Free the previous result before reuse.");
	EXPECT_EQ(Result.Pieces, Pieces);
	EXPECT_EQ(Result.NumPieces, 1u);
	// Reading through the pointer checks the contents too; an unchanged address alone would not
	// show that the piece is still intact.
	EXPECT_EQ(Result.Pieces[0].NumVertices, 8u);

	// A non-zero count alone also makes the record non-empty.
	ZM_CoACD_Result CountOnly{};
	// With a null Pieces pointer, the count is the one thing that can cause the refusal. The
	// record owns no memory, so it needs no free.
	CountOnly.NumPieces = 3;
	EXPECT_EQ(ZM_CoACD_RunV2(&Mesh, &Settings, nullptr, &CountOnly), 0);
	EXPECT_STREQ(CountOnly.Message, "Free the previous result before reuse.");
	EXPECT_EQ(CountOnly.NumPieces, 3u);

	ZM_CoACD_Free(&Result);
	EXPECT_TRUE(IsAllZero(Result));
	// A second free finds a null pointer and a zero count, because the first one cleared the whole
	// record.
	ZM_CoACD_Free(&Result);
	EXPECT_TRUE(IsAllZero(Result));
	// Reusable once freed; a failed run leaves only its message.
	std::memcpy(Result.Message, "stale", 6);
	ZM_CoACD_Settings Bad = Settings;
	Bad.Threshold = 2.0;
	EXPECT_EQ(ZM_CoACD_RunV2(&Mesh, &Bad, nullptr, &Result), 0);
	EXPECT_STREQ(Result.Message, BadSettings);
	EXPECT_EQ(Result.Pieces, nullptr);
	EXPECT_EQ(Result.NumPieces, 0u);
	// Everything after the message's terminator is zero.
	for (size_t I = std::strlen(BadSettings); I < sizeof(Result.Message); ++I)
	{
		ASSERT_EQ(Result.Message[I], '\0');
	}
	// No free is needed between the failed run and this one, since the failure left neither pieces
	// nor a count behind.
	EXPECT_EQ(ZM_CoACD_RunV2(&Mesh, &Settings, nullptr, &Result), 1);
	ZM_CoACD_Free(&Result);
}

TEST(ApiFailures, HostCancellingFromTheStartGetsCodeTwoAndNoPieces)
{
	// The argument is the number of the first question answered with "cancel", so this host
	// cancels at once.
	FCountingHost Host(1);
	const ZM_CoACD_Callbacks Callbacks = Host.Callbacks();
	FFlatMesh Flat(zm_coacd_test::MakeUnitCube());
	const ZM_CoACD_Mesh Mesh = Flat.Record();
	const ZM_CoACD_Settings Settings = FastSettings();
	ZM_CoACD_Result Result{};
	EXPECT_EQ(ZM_CoACD_RunV2(&Mesh, &Settings, &Callbacks, &Result), 2);
	EXPECT_STREQ(Result.Message, "Collision generation was cancelled.");
	EXPECT_EQ(Result.Pieces, nullptr);
	EXPECT_EQ(Result.NumPieces, 0u);
	// The first question comes inside the first report, before it is delivered.
	EXPECT_EQ(Host.NumAsks(), 1u);
	EXPECT_TRUE(Host.Reports().empty());
	// The job pointer must be cleared on the cancelled path as well; a stale one could make a
	// later run on this thread look like a nested one.
	EXPECT_EQ(zm_coacd::CurrentJob, nullptr);
	ZM_CoACD_Free(&Result);
}

// The host says "cancel" from its N-th answer on, for growing N, until a
// run completes: every run ends as 1 or 2 with an empty record on 2, and
// none leaks (the sanitizer build checks).
TEST(ApiFailures, CancellationSweepAlwaysEndsCleanly)
{
	const FFlatMesh Mesh(zm_coacd_test::MakeLShape());
	const ZM_CoACD_Settings Settings = FastSettings();
	FCountingHost Uncancelled;
	// The complete serial run supplies two references: the hash that any finished run must
	// reproduce, and the number of questions asked when nobody cancels.
	const FRunOutcome Full = RunAndFree(Mesh, Settings, &Uncancelled);
	ASSERT_EQ(Full.Code, 1);
	const uint64_t TotalAsks = Uncancelled.NumAsks();
	ASSERT_GT(TotalAsks, 10u);

	for (const bool bParallel : {false, true})
	{
		SCOPED_TRACE(bParallel ? "four threads" : "serial");
		// Three pool threads and the calling thread make up the four in the trace. The serial pass
		// builds the pool too but does not hand its options to the entry.
		FThreadHost Pool(3);
		const ZM_CoACD_ParallelOptions Options = Pool.Options();
		uint64_t N = 1;
		int Completed = 0;
		int Runs = 0;
		// The sweep stops at the first run that completes, which happens once N is larger than the
		// number of questions that run asks.
		while (Completed == 0)
		{
			SCOPED_TRACE(N);
			FCountingHost Host(N);
			const ZM_CoACD_Callbacks Callbacks = Host.Callbacks();
			const ZM_CoACD_Mesh Record = Mesh.Record();
			ZM_CoACD_Result Result{};
			const int Code = ZM_CoACD_RunV3(&Record, &Settings, &Callbacks, bParallel ? &Options : nullptr, &Result);
			ASSERT_TRUE(Code == 1 || Code == 2) << Code << ": " << Result.Message;
			EXPECT_EQ(zm_coacd::CurrentJob, nullptr);
			if (Code == 2)
			{
				EXPECT_STREQ(Result.Message, "Collision generation was cancelled.");
				EXPECT_EQ(Result.Pieces, nullptr);
				EXPECT_EQ(Result.NumPieces, 0u);
				// Serially the asks are the same in every run, so cancellation comes exactly at N.
				if (!bParallel)
				{
					// Equality also shows that the library stops asking once it has been told to
					// cancel. With several threads, questions may overlap, so the count is not
					// checked there.
					EXPECT_EQ(Host.NumAsks(), N);
				}
			}
			else
			{
				++Completed;
				EXPECT_EQ(HashPieces(Result), Full.Hash);
				if (!bParallel)
				{
					// A serial run that completes was never told to cancel, so N must lie beyond
					// the last question of the reference run.
					EXPECT_GT(N, TotalAsks);
				}
			}
			ZM_CoACD_Free(&Result);
			EXPECT_TRUE(IsAllZero(Result));
			// Runs with N from 1 to 24 are taken one by one; after that the steps are 30, 37, 46,
			// 57 and so on, a quarter more each time.
			++Runs;
			// Dense at first, then geometric: a run takes thousands of asks.
			N = N < 24 ? N + 1 : N + N / 4;
		}
		// More than 24 runs means that the whole dense stretch was cancelled and at least one
		// geometric step followed.
		EXPECT_GT(Runs, 24);
	}
}

TEST(ApiFailures, MillionTriangleMeshesAreRefusedOrCancelledPromptly)
{
	// A cube whose faces are n x n grids: 12 n^2 triangles.
	const int n = 289;
	FFlatMesh Flat;
	const auto Vertex = [&](double x, double y, double z)
	{
		Flat.Vertices.insert(Flat.Vertices.end(), {x, y, z});
		return static_cast<int32_t>(Flat.Vertices.size() / 3 - 1);
	};
	// Each face gets its own grid of vertices, welded along the cube's edges
	// through a lookup by integer position.
	std::map<std::array<int, 3>, int32_t> Welded;
	// Keys are whole grid steps, so a point on an edge or corner gets the same key from each face
	// that touches it, with no comparison of rounded coordinates. Without the welding, the six
	// faces would be separate open sheets.
	const auto At = [&](std::array<int, 3> P)
	{
		const auto Found = Welded.find(P);
		if (Found != Welded.end())
		{
			return Found->second;
		}
		const int32_t Id = Vertex(P[0] / double(n), P[1] / double(n), P[2] / double(n));
		Welded.emplace(P, Id);
		return Id;
	};
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		for (const int Side : {0, n})
		{
			// U, V and Axis follow each other cyclically, so U cross V points along +Axis: for
			// Axis 0 they are y and z, and y cross z is x. The corners 00, 10, 11, 01 therefore
			// run counter-clockwise seen from the positive side.
			const int U = (Axis + 1) % 3;
			const int V = (Axis + 2) % 3;
			for (int i = 0; i < n; ++i)
			{
				for (int j = 0; j < n; ++j)
				{
					std::array<int, 3> P00{}, P10{}, P11{}, P01{};
					for (auto* P : {&P00, &P10, &P11, &P01})
					{
						(*P)[Axis] = Side;
					}
					P00[U] = i, P00[V] = j;
					P10[U] = i + 1, P10[V] = j;
					P11[U] = i + 1, P11[V] = j + 1;
					P01[U] = i, P01[V] = j + 1;
					int32_t a = At(P00), b = At(P10), c = At(P11), d = At(P01);
					if (Side == 0)
					{
						// On the side at 0 the outward direction is -Axis, so the quad has to be
						// turned over. Swapping b and d reverses its winding and keeps the
						// diagonal from a to c.
						std::swap(b, d);
					}
					Flat.Indices.insert(Flat.Indices.end(), {a, b, c, a, c, d});
				}
			}
		}
	}
	// 12 times 289 squared is 1,002,252; with 288 the count would be 995,328, just short of a
	// million.
	ASSERT_GT(Flat.Indices.size() / 3, 1000000u);
	const ZM_CoACD_Settings Settings = FastSettings();

	{
		FFlatMesh Broken = Flat;
		// The last triangle (a, c, d) becomes (a, d, d). Being last, it makes the check pass over
		// the rest of the mesh before it can refuse.
		Broken.Indices[Broken.Indices.size() - 2] = Broken.Indices.back();
		const FCallOutcome Out = Call([&]
			{ FInput I; I.Mesh = Broken; return I; }());
		EXPECT_EQ(Out.Code, 0);
		EXPECT_EQ(Out.Message, Repeated);
	}
	// Cancelled early in validation and deep inside the manifold check.
	for (const uint64_t Ask : {uint64_t(1000), uint64_t(150000)})
	{
		SCOPED_TRACE(Ask);
		FCountingHost Host(Ask);
		const FRunOutcome Out = RunAndFree(Flat, Settings, &Host);
		EXPECT_EQ(Out.Code, 2) << Out.Message;
		// The run has to end at the very question that was answered with "cancel", even on a mesh
		// of this size.
		EXPECT_EQ(Host.NumAsks(), Ask);
	}
}

namespace
{
// Tries to start a run from within a callback and counts how the attempts end. The counters are
// atomic because the cancel question can arrive on several helper threads at once.
struct FReentrantHost
{
	const ZM_CoACD_Mesh* Mesh = nullptr;
	const ZM_CoACD_Settings* Settings = nullptr;
	std::atomic<int> Attempts{0};
	std::atomic<int> Refused{0};
	std::atomic<int> Other{0};

	void TryNested()
	{
		// fetch_add returns the old value, so the calls that see 0, 1 and 2 go on and later ones
		// return. A run asks thousands of times, and a nested attempt on each would only cost
		// time.
		if (Attempts.fetch_add(1) >= 3)
		{
			return;
		}
		ZM_CoACD_Result Inner{};
		// The nested call gets a record of its own, so it cannot touch the outer result, and no
		// callbacks, so it cannot nest any further.
		const int Code = ZM_CoACD_RunV2(Mesh, Settings, nullptr, &Inner);
		// Code 0 alone is not enough, since other failures return it too. A nested run that
		// succeeds or fails for another reason lands in Other.
		if (Code == 0 && std::string(Inner.Message) == "Reentrant CoACD callbacks are not supported.")
		{
			Refused.fetch_add(1);
		}
		else
		{
			Other.fetch_add(1);
		}
		ZM_CoACD_Free(&Inner);
	}
};
}

TEST(ApiFailures, RunsStartedFromInsideARunAreRefused)
{
	FFlatMesh Flat(zm_coacd_test::MakeLShape());
	const ZM_CoACD_Mesh Mesh = Flat.Record();
	const ZM_CoACD_Settings Settings = FastSettings();
	// A run without callbacks gives the hash that the outer runs must match despite the attempts
	// made inside them.
	const FRunOutcome Reference = RunAndFree(Flat, Settings);

	// From the progress and notice callbacks on the calling thread, and from
	// the cancel question on the helper threads of a fan-out.
	for (int Where = 0; Where < 3; ++Where)
	{
		SCOPED_TRACE(Where);
		FReentrantHost Host;
		Host.Mesh = &Mesh;
		Host.Settings = &Settings;
		ZM_CoACD_Callbacks Callbacks{};
		Callbacks.User = &Host;
		if (Where == 0)
		{
			// The lambda captures nothing, so it converts to a plain function pointer; the host
			// reaches it through User.
			Callbacks.Progress = [](void* User, double, const char*)
			{ static_cast<FReentrantHost*>(User)->TryNested(); };
		}
		else if (Where == 1)
		{
			// This case gets no parallel options, so the questions come from a serial run.
			Callbacks.IsCancelled = [](void* User)
			{
				static_cast<FReentrantHost*>(User)->TryNested();
				return 0;
			};
		}
		else
		{
			Callbacks.IsCancelled = [](void* User)
			{
				FReentrantHost& H = *static_cast<FReentrantHost*>(User);
				// The null test has to come first because IsHelper is read through the pointer.
				// Questions asked outside a helper are passed over, so the three attempts are
				// spent inside the fan-out.
				if (zm_coacd::CurrentJob != nullptr && zm_coacd::CurrentJob->IsHelper)
				{
					H.TryNested();
				}
				// Answering 0 lets the outer run go on to completion, which the checks below
				// depend on.
				return 0;
			};
		}
		FThreadHost Pool(3);
		const ZM_CoACD_ParallelOptions Options = Pool.Options();
		ZM_CoACD_Result Result{};
		const int Code = ZM_CoACD_RunV3(&Mesh, &Settings, &Callbacks, Where == 2 ? &Options : nullptr, &Result);
		EXPECT_EQ(Code, 1) << Result.Message;
		// Refusing the inner call must not disturb the outer one: it still completes with the same
		// pieces.
		EXPECT_EQ(HashPieces(Result), Reference.Hash);
		// Three refusals show that the callback was really reached at least three times and that
		// no attempt got through.
		EXPECT_EQ(Host.Refused.load(), 3);
		EXPECT_EQ(Host.Other.load(), 0);
		EXPECT_EQ(zm_coacd::CurrentJob, nullptr);
		ZM_CoACD_Free(&Result);
	}
}
