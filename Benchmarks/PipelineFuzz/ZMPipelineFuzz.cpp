// Seeded fuzzing of the whole decomposition pipeline (run on demand, never in CI; meant for the
// asan build). Each case is a small mesh (tens to a few hundred triangles) of game size or of any
// scale, damaged or not (non-finite and huge coordinates, bad and negative indices, attribute
// arrays of the wrong length, duplicated, flipped and zero-area triangles, pinches, holes, empty
// meshes), sometimes read back from render data with an index count that is not a multiple of
// three; a selection (empty, or random with out-of-range and repeated indices); a preset and a
// backend; settings inside and outside their ranges, either protection; and a cancel token that
// is already cancelled, has a tiny time budget, or is cancelled from another thread.
// FZMDecomposition::Generate runs it on the calling thread. A case passes when:
// - it returns (a watchdog ends the program naming the case otherwise) without a sanitizer report;
// - after a cancellation or a passed deadline it returns promptly;
// - a success holds 1..MaxHulls valid shapes with finite numbers and convex hulls of at most
//   MaxVertices points; a failure has a message and no shapes; a cancelled result has no shapes;
// - progress is reported on the calling thread with finite fractions in [0, 1], never for a
//   token cancelled before the call;
// - the caller's mesh, selection and settings are unchanged;
// - every eighth case without cancellation gives the same result again on two solver threads.
//
//   ZMPipelineFuzz [first-case] [case-count]     (one line per fault, a summary at the end)
//   ZMPipelineFuzz --case N [mesh.off]           (replays case N and prints what it ran; writes
//                                                the mesh the driver gets, for a regression test)
//
// zm.CoACD.MaxThreads is 1 (2 for the repeated runs), so each process keeps to about one core.

#include "ZMFuzzKit.h"
#include "ZMTestMeshes.h"

#include "Containers/StringConv.h"
#include "Decomposition/ZMDecomposition.h"
#include "Engine/StaticMesh.h"
#include "Geometry/ZMMeshAdapter.h"
#include "Geometry/ZMMeshData.h"
#include "HAL/IConsoleManager.h"
#include "QA/ZMShapeQuery.h"
#include "StaticMeshResources.h"
#include "UObject/Object.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Weak, so the program also links without a sanitizer runtime; the address is then null, and main
// tests it before the call.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*Callback)(void));

namespace
{
	using ZMBench::FRandom;
	using ZMBench::FWatchdog;
	using FClock = std::chrono::steady_clock;

	constexpr double Inf = std::numeric_limits<double>::infinity();
	constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

	// A case longer than this under the sanitizers is reported as slow (not a fault).
	constexpr double SlowSeconds = 30.0;
	// A case longer than this is an endless run.
	constexpr double HangSeconds = 240.0;
	// The longest acceptable time from a cancellation (or a passed deadline) to the return.
	constexpr double CancelLatencyLimit = 1.0;

	// Before cancels the token ahead of the call, Budget gives it a deadline, and Thread cancels
	// it from a second thread while the run is going.
	enum class ECancel
	{
		None,
		Before,
		Budget,
		Thread
	};

	// All the input of one case. RunCase gets it as const and later compares what it passed to the
	// driver with the selection and settings kept here.
	struct FCase
	{
		FZMMeshData Mesh;
		bool bFromRenderData = false;
		// Filled only together with bFromRenderData; the triangles are then read back from these
		// indices instead of Mesh.Triangles.
		TArray<uint32> RenderIndices;
		TArray<int32> Selection;
		FZMDecompositionSettings Settings;
		ECancel Cancel = ECancel::None;
		// The time budget for Budget and the delay before the cancellation for Thread, both in
		// seconds; the other modes do not read it.
		double CancelSeconds = 0.0;
		// When false the driver gets an empty progress function, so that path is run as well.
		bool bBoundProgress = true;
		std::string Description;
	};

	// ---------------------------------------------------------------------------------------------
	// Cases

	FZMMeshData BaseMesh(FRandom& R, std::ostringstream& D)
	{
		using namespace ZMTestMeshes;
		// Both ends of R.Int are included, so this has eleven outcomes and 10 lands in default.
		switch (R.Int(0, 10))
		{
		case 0: D << "box"; return MakeUnitCube();
		case 1:
		{
			const int32 Cells = R.Int(2, 5);
			D << "subdivided box " << Cells;
			return MakeSubdividedBox(FVector(-0.5), FVector(0.5), Cells);
		}
		case 2: D << "L prism"; return MakeLShapePrism(0.5, R.Range(0.1, 1.0));
		case 3:
		{
			const int32 Major = R.Int(6, 14), Minor = R.Int(3, 8);
			D << "torus " << Major << 'x' << Minor;
			return MakeTorus(0.35, R.Range(0.05, 0.3), Major, Minor);
		}
		case 4:
		{
			const int32 Sub = R.Int(0, 2);
			D << "icosphere " << Sub;
			return MakeIcosphere(0.5, Sub);
		}
		case 5:
		{
			const int32 Cells = R.Int(1, 6);
			D << "open sheet " << Cells;
			return MakeOpenSheet(1.0, Cells);
		}
		case 6:
		{
			const int32 Rings = R.Int(2, 5), Segments = R.Int(4, 12);
			D << "bowl " << Rings << 'x' << Segments;
			return MakeBowl(0.5, Rings, Segments);
		}
		case 7: D << "hollow box"; return MakeHollowBox(0.5, R.Range(0.1, 0.45));
		case 8:
		{
			const int32 Steps = R.Int(1, 5);
			D << "stairs " << Steps;
			return Translated(MakeStairs(Steps, 30.0, 20.0, 100.0), FVector(0.0));
		}
		case 9: D << "floor with table"; return MakeFloorWithTable();
		default:
		{
			D << "two overlapping boxes";
			FZMMeshData Mesh = MakeUnitCube();
			AppendMesh(Mesh, Translated(MakeUnitCube(), FVector(R.Range(0.0, 1.2), R.Range(0.0, 0.5), 0.0)));
			return Mesh;
		}
		}
	}

	void Rescale(FZMMeshData& Mesh, FRandom& R, std::ostringstream& D)
	{
		// Stairs and the floor are in centimetres already; the rest are about one unit.
		FBox Box(ForceInit);
		for (const FVector& V : Mesh.Vertices)
		{
			Box += V;
		}
		// The floor keeps the division below from dividing by zero when all vertices coincide.
		const double Extent = FMath::Max(Box.GetSize().GetMax(), 1e-9);
		// Eight cases in ten keep the game size of 20 to 1000; kind 8 makes the mesh tiny and kind
		// 9 huge.
		const int32 Kind = R.Int(0, 9);
		double Size = R.Range(20.0, 1000.0);
		if (Kind == 8)
		{
			// Drawing the exponent makes each power of ten equally likely; a plain range up to 10
			// would almost never give a size near 1e-6.
			Size = std::pow(10.0, R.Range(-6.0, 1.0));
		}
		else if (Kind == 9)
		{
			Size = std::pow(10.0, R.Range(4.0, 14.0));
		}
		const double Scale = Size / Extent;
		// One mesh in five is moved far from the origin, by up to 1e9 per axis. At such distances
		// few digits of a coordinate are left for the shape itself.
		const FVector Offset = R.Int(0, 4) == 0 ? FVector(R.Range(-1.0, 1.0), R.Range(-1.0, 1.0), R.Range(-1.0, 1.0)) * std::pow(10.0, R.Range(2.0, 9.0)) : FVector(0.0);
		for (FVector& V : Mesh.Vertices)
		{
			V = V * Scale + Offset;
		}
		D << " size " << Size;
		if (!Offset.IsZero())
		{
			D << " offset " << Offset.Size();
		}
	}

	// Gives 0 for an empty list, which is no valid index there, so a caller must know the list is
	// filled before it reads with the result.
	int32 AnyVertex(const FZMMeshData& Mesh, FRandom& R) { return Mesh.Vertices.IsEmpty() ? 0 : R.Int(0, Mesh.Vertices.Num() - 1); }
	int32 AnyTriangle(const FZMMeshData& Mesh, FRandom& R) { return Mesh.Triangles.IsEmpty() ? 0 : R.Int(0, Mesh.Triangles.Num() - 1); }

	void Damage(FZMMeshData& Mesh, FRandom& R, std::ostringstream& D)
	{
		// An earlier round may have removed all triangles. Returning here keeps T and V below
		// valid as indices.
		if (Mesh.Triangles.IsEmpty())
		{
			return;
		}
		// Damage that validation refuses at once (non-finite values, bad indices, wrong lengths, no
		// triangles) comes less often than damage that reaches the backends.
		const int32 Roll = R.Int(0, 28);
		const int32 Reaching[] = {4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16};
		// Rolls 0 to 16 name the kind directly, and the twelve rolls from 17 to 28 pick from
		// Reaching: roll 20 gives Reaching[3], kind 7. A kind in that list so has two chances in
		// 29, the others one.
		const int32 Kind = Roll < 17 ? Roll : Reaching[Roll - 17];
		const int32 T = AnyTriangle(Mesh, R);
		const int32 V = AnyVertex(Mesh, R);
		switch (Kind)
		{
		case 0:
		{
			const double Values[] = {NaN, Inf, -Inf};
			Mesh.Vertices[V][R.Int(0, 2)] = Values[R.Int(0, 2)];
			D << " non-finite vertex " << V;
			break;
		}
		case 1:
		{
			// These strain the arithmetic rather than the finite test: 1e300 squared overflows a
			// double, 1e-300 squared becomes 0, and 3e38 lies just under the largest float.
			const double Values[] = {1e15, -1e30, 1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 3e38, 1e-300};
			Mesh.Vertices[V][R.Int(0, 2)] = Values[R.Int(0, 6)];
			D << " huge vertex " << V;
			break;
		}
		case 2:
		{
			// The first value is the smallest index past the end, the classic off-by-one; the
			// extremes can overflow any arithmetic done on an index before it is checked.
			const int32 Values[] = {Mesh.Vertices.Num(), Mesh.Vertices.Num() + 7, std::numeric_limits<int32>::max(), -1, -5, std::numeric_limits<int32>::min()};
			Mesh.Triangles[T][R.Int(0, 2)] = Values[R.Int(0, 5)];
			D << " bad index in triangle " << T;
			break;
		}
		case 3:
		{
			TArray<int32>* Arrays[] = {&Mesh.MaterialIds, &Mesh.GroupIds, &Mesh.UVIslandIds, &Mesh.SourceTriangleIds, &Mesh.SourceVertexIds};
			const int32 Which = R.Int(0, 4);
			// SourceVertexIds, number 4, runs per vertex; the other four arrays run per triangle.
			const int32 Right = Which == 4 ? Mesh.Vertices.Num() : Mesh.Triangles.Num();
			const int32 Lengths[] = {Right - 1, Right + 1, 1, Right + R.Int(2, 40)};
			const int32 Length = FMath::Max(1, Lengths[R.Int(0, 3)]);
			Arrays[Which]->SetNum(Length);
			for (int32& X : *Arrays[Which])
			{
				X = R.Int(-3, 5);
			}
			D << " attribute " << Which << " of length " << Length << " (not " << Right << ")";
			break;
		}
		case 4:
		{
			const int32 Count = R.Int(1, 4);
			for (int32 I = 0; I < Count; ++I)
			{
				Mesh.Triangles.Add(Mesh.Triangles[AnyTriangle(Mesh, R)]);
			}
			D << " " << Count << " duplicated triangles";
			break;
		}
		case 5:
		{
			// One time in three the whole mesh is turned inside out, each triangle once. Otherwise
			// the triangles are picked at random, and one picked twice is flipped back.
			const int32 Count = R.Int(0, 2) == 0 ? Mesh.Triangles.Num() : R.Int(1, 4);
			for (int32 I = 0; I < Count; ++I)
			{
				FIntVector& Tri = Count == Mesh.Triangles.Num() ? Mesh.Triangles[I] : Mesh.Triangles[AnyTriangle(Mesh, R)];
				Swap(Tri.Y, Tri.Z);
			}
			D << " " << Count << " flipped triangles";
			break;
		}
		case 6:
		{
			FIntVector& Tri = Mesh.Triangles[T];
			// An earlier round may have left a bad index in this triangle, so X and Y are tested
			// before their vertices are read. Z needs no test because both branches overwrite it.
			const bool bCornersValid = Mesh.Vertices.IsValidIndex(Tri.X) && Mesh.Vertices.IsValidIndex(Tri.Y);
			if (R.Int(0, 1) == 0 || !bCornersValid)
			{
				Tri.Z = Tri.Y; // a repeated corner
				D << " repeated corner in triangle " << T;
			}
			else
			{
				// A collinear third corner, added as a new vertex.
				const FVector Mid = 0.5 * (Mesh.Vertices[Tri.X] + Mesh.Vertices[Tri.Y]);
				// Corners at (0, 0, 0) and (2, 0, 0) get a third at (1, 0, 0): three different
				// indices but no area, which a test for repeated indices does not find.
				Tri.Z = Mesh.Vertices.Add(Mid);
				D << " zero-area triangle " << T;
			}
			break;
		}
		case 7:
		case 8:
		{
			const int32 Other = AnyVertex(Mesh, R);
			// Only the position is copied. The triangles keep their own indices, so the surface
			// touches itself in space without sharing a vertex. When both picks are the same
			// vertex nothing changes.
			Mesh.Vertices[V] = Mesh.Vertices[Other];
			D << " pinch " << V << "->" << Other;
			break;
		}
		case 9:
		case 10:
		{
			// On a small mesh this can take every triangle and leave vertices alone, which the
			// test at the top of Damage handles in the next round.
			const int32 Count = FMath::Min(R.Int(1, 6), Mesh.Triangles.Num());
			for (int32 I = 0; I < Count && !Mesh.Triangles.IsEmpty(); ++I)
			{
				Mesh.Triangles.RemoveAt(AnyTriangle(Mesh, R));
			}
			D << " hole of " << Count;
			break;
		}
		case 11:
		{
			if (R.Int(0, 1) == 0)
			{
				Mesh.Triangles.Reset();
				D << " no triangles";
			}
			else
			{
				Mesh = FZMMeshData();
				D << " empty mesh";
			}
			break;
		}
		case 12:
		{
			// Every vertex on one plane: a flat but closed surface.
			const int32 Axis = R.Int(0, 2);
			for (FVector& X : Mesh.Vertices)
			{
				// Vertex 0 comes first and is copied onto itself, so the plane stays put during
				// the loop.
				X[Axis] = Mesh.Vertices[0][Axis];
			}
			D << " flattened on axis " << Axis;
			break;
		}
		case 13:
		{
			// The jitter is 1 down to 1e-12 times the largest coordinate of vertex 0, taken as at
			// least 1. A coordinate of 500 with an exponent of 3 gives 0.5.
			const double Size = std::pow(10.0, -R.Range(0.0, 12.0)) * FMath::Max(1.0, Mesh.Vertices[0].GetAbsMax());
			for (FVector& X : Mesh.Vertices)
			{
				X += FVector(R.Range(-Size, Size), R.Range(-Size, Size), R.Range(-Size, Size));
			}
			D << " jitter " << Size;
			break;
		}
		case 14:
		{
			// Unused vertices, some non-finite.
			const int32 Count = R.Int(1, 5);
			for (int32 I = 0; I < Count; ++I)
			{
				// The doubled copies usually lie outside the mesh and so stretch a box taken over
				// all vertices. An index just past the end, left by an earlier round, can become
				// valid through the added vertices.
				Mesh.Vertices.Add(R.Int(0, 3) == 0 ? FVector(NaN, 0.0, 0.0) : Mesh.Vertices[AnyVertex(Mesh, R)] * 2.0);
			}
			D << " " << Count << " unused vertices";
			break;
		}
		case 15:
		{
			// Every triangle collapses onto one point.
			for (FVector& X : Mesh.Vertices)
			{
				X = Mesh.Vertices[0];
			}
			D << " collapsed to a point";
			break;
		}
		default:
		{
			// Per-triangle attributes of the right length, with odd values.
			const int32 Count = Mesh.Triangles.Num();
			Mesh.MaterialIds.SetNum(Count);
			Mesh.GroupIds.SetNum(Count);
			Mesh.SourceTriangleIds.SetNum(Count);
			for (int32 I = 0; I < Count; ++I)
			{
				Mesh.MaterialIds[I] = R.Int(-2, 3);
				// Gives the largest int32, its negative or 0, so arithmetic on group numbers is
				// tried at the ends of the range.
				Mesh.GroupIds[I] = R.Int(-1, 1) * std::numeric_limits<int32>::max();
				// Reaches from -1 to twice the triangle count, so many of these numbers name no
				// triangle of this mesh.
				Mesh.SourceTriangleIds[I] = R.Int(-1, Count * 2);
			}
			D << " odd attributes";
			break;
		}
		}
	}

	// Six cases in ten keep an empty selection. The rest get a run of triangles or random picks,
	// and then at times a bad index and a repeated one.
	void MakeSelection(FCase& C, FRandom& R, std::ostringstream& D)
	{
		const int32 Kind = R.Int(0, 9);
		if (Kind < 6)
		{
			return;
		}
		const int32 Count = C.Mesh.Triangles.Num();
		if (Kind == 6 && Count > 0)
		{
			// A patch: a run of neighbouring triangle numbers, as a brush would paint.
			const int32 First = R.Int(0, Count - 1);
			const int32 Length = R.Int(1, Count);
			// The run is cut at the last triangle: with 12 triangles, a start of 10 and a length
			// of 5 it selects 10 and 11.
			for (int32 I = 0; I < Length && First + I < Count; ++I)
			{
				C.Selection.Add(First + I);
			}
		}
		else
		{
			// Picks may repeat. With no triangles left this still adds one 0, which is then out of
			// range by itself.
			const int32 Picks = R.Int(1, FMath::Max(1, Count));
			for (int32 I = 0; I < Picks; ++I)
			{
				C.Selection.Add(R.Int(0, FMath::Max(0, Count - 1)));
			}
		}
		if (R.Int(0, 4) == 0)
		{
			const int32 Bad[] = {Count, Count + 3, -1, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()};
			// Count is the first index past the end. An insert position equal to Num appends, so
			// the bad entry can stand first, last or between good ones.
			C.Selection.Insert(Bad[R.Int(0, 4)], R.Int(0, C.Selection.Num()));
		}
		if (R.Int(0, 2) == 0 && !C.Selection.IsEmpty())
		{
			C.Selection.Add(C.Selection[R.Int(0, C.Selection.Num() - 1)]);
		}
		D << " selection of " << C.Selection.Num();
	}

	/** In range most of the time; in a case with odd settings, at times an edge or outside value. */
	template <typename T, size_t N>
	T Pick(FRandom& R, T Usual, const T (&Edges)[N], bool& bOdd)
	{
		// Rolled even when odd values are off, so an ordinary case uses up one number per setting
		// here. Usual is already computed by the caller, whichever value is returned.
		const int32 Roll = R.Int(0, 99);
		if (!bOdd || Roll >= 12)
		{
			return Usual;
		}
		return Edges[R.Int(0, int(N) - 1)];
	}

	// Starts from a preset, overrides its fields one by one and then chooses the cancellation.
	// That comes last because it depends on how costly the chosen settings are.
	void MakeSettings(FCase& C, FRandom& R, std::ostringstream& D)
	{
		const uint8 Presets[] = {0, 1, 2, 3, 7};
		const uint8 Preset = Presets[R.Int(0, 4)];
		FZMDecompositionSettings& S = C.Settings;
		S = FZMDecomposition::Preset(static_cast<EZMQualityPreset>(Preset));
		D << " | preset " << int(Preset);
		if (R.Int(0, 9) < 6)
		{
			const TCHAR* Backends[] = {TEXT("CoACD"), TEXT("Native"), TEXT("Primitives"), TEXT("PrimitiveFirst"), TEXT("Vantok"), TEXT("Nothing"), TEXT("None")};
			// An FName made from "None" is the empty name, so this list also covers a backend name
			// for which IsNone is true.
			S.BackendName = FName(Backends[R.Int(0, 6)]);
		}
		D << " backend " << TCHAR_TO_UTF8(*S.BackendName.ToString());

		// Usual values stay cheap; the costly ends of the ranges come with a time budget.
		bool bOdd = R.Int(0, 4) == 0;
		bool bCostly = false;
		S.Threshold = Pick(R, R.Int(0, 1) == 0 ? S.Threshold : R.Range(0.02, 1.0), {0.0, -0.1, 1.0, 1.0000001, 1e-9, Inf, NaN}, bOdd);
		S.MaxHulls = Pick(R, R.Int(0, 1) == 0 ? S.MaxHulls : R.Int(1, 40), {0, 1, -3, 1024, 1025}, bOdd);
		S.MaxVertices = Pick(R, R.Int(0, 1) == 0 ? S.MaxVertices : R.Int(4, 80), {3, 4, 5, 255, 256, -1}, bOdd);
		// The preset's own value is capped at 1000 to keep an ordinary run short; the large edge
		// values come back only through Pick.
		S.SampleResolution = Pick(R, R.Int(0, 1) == 0 ? FMath::Min(S.SampleResolution, 1000) : R.Int(100, 1500), {99, 100, 1000000, 1000001, 0}, bOdd);
		S.SearchIterations = Pick(R, R.Int(1, 40), {0, 1, 10000, 10001}, bOdd);
		S.SearchDepth = Pick(R, R.Int(1, 3), {0, 1, 10, 11}, bOdd);
		// One case in four takes a random seed, which can be negative after the conversion; the
		// others keep the preset's.
		S.Seed = R.Int(0, 3) == 0 ? int32(R.Next()) : S.Seed;
		S.bPreprocess = R.Int(0, 4) != 0;
		S.bPreferPrimitives = R.Int(0, 3) == 0;
		S.PrimitiveTolerance = Pick(R, R.Int(0, 1) == 0 ? S.PrimitiveTolerance : R.Range(0.0, 2.0), {0.0, -0.0, -1e-300, -1.0, Inf, NaN, 1e9}, bOdd);
		// -0.0 compares equal to 0 although its sign bit is set, and -4.9e-324 is the negative
		// double closest to 0. Together they show whether a test for negative values draws the
		// line exactly at zero.
		S.MergeTolerance = Pick(R, R.Int(0, 2) == 0 ? R.Range(0.0, 0.2) : 0.0, {-0.0, -4.9e-324, -1.0, Inf, NaN, 1e9}, bOdd);
		S.MinVolume = Pick(R, R.Int(0, 1) == 0 ? S.MinVolume : R.Range(0.0, 100.0), {0.0, -1.0, Inf, NaN, 1e30}, bOdd);
		S.bProtectNegativeSpace = R.Int(0, 4) == 0;
		S.NegativeSpaceRadius = Pick(R, R.Int(0, 1) == 0 ? S.NegativeSpaceRadius : R.Range(0.5, 60.0), {0.0, -1.0, 1e-9, 1e9, Inf, NaN}, bOdd);
		S.bProtectWalkableClearance = R.Int(0, 4) == 0;
		S.WalkableSlopeDegrees = Pick(R, R.Int(0, 1) == 0 ? S.WalkableSlopeDegrees : R.Range(0.0, 89.0), {-1.0, 0.0, 90.0, 91.0, 180.0, NaN, Inf}, bOdd);
		S.WalkableClearanceTolerance = Pick(R, R.Int(0, 1) == 0 ? S.WalkableClearanceTolerance : R.Range(0.0, 5.0), {-1.0, 0.0, 1e9, NaN, Inf}, bOdd);
		S.WalkableClearanceHeight = Pick(R, R.Int(0, 1) == 0 ? S.WalkableClearanceHeight : R.Range(1.0, 400.0), {-1.0, 0.0, 1e-9, 1e12, NaN, Inf}, bOdd);
		S.WalkableMaxSamples = Pick(R, R.Int(0, 1) == 0 ? FMath::Min(S.WalkableMaxSamples, 256) : R.Int(1, 300), {-1, 0, 1, 1024, 1000000, std::numeric_limits<int32>::max()}, bOdd);
		// Taken from the final values, so it makes no difference whether an edge or the preset
		// made the case costly. An edge of 10000 iterations sets it; the usual 1 to 40 do not.
		bCostly = S.SampleResolution > 5000 || S.SearchIterations > 500 || S.SearchDepth > 5 || S.MaxHulls > 100 || S.WalkableMaxSamples > 2000;
		D << " threshold " << S.Threshold << " hulls " << S.MaxHulls << " vertices " << S.MaxVertices << " resolution " << S.SampleResolution
		  << " iterations " << S.SearchIterations << " depth " << S.SearchDepth << " seed " << S.Seed << (S.bPreprocess ? " preprocess" : "")
		  << (S.bPreferPrimitives ? " primitives" : "") << " primtol " << S.PrimitiveTolerance << " merge " << S.MergeTolerance << " minvol " << S.MinVolume;
		if (S.bProtectNegativeSpace)
		{
			D << " negative-space " << S.NegativeSpaceRadius;
		}
		if (S.bProtectWalkableClearance)
		{
			D << " walkable " << S.WalkableSlopeDegrees << '/' << S.WalkableClearanceTolerance << '/' << S.WalkableClearanceHeight << '/' << S.WalkableMaxSamples;
		}
		// The mark means that edge values were allowed. Each setting had only 12 chances in 100,
		// so such a case can still have drawn none.
		if (bOdd)
		{
			D << " (edge values)";
		}

		// Roll 0 cancels before the call, 1 and 2 set a budget, 3 and 4 cancel from a thread, and
		// the rest run to the end. A costly case gets a budget for any roll but 0, so it cannot
		// run without a limit.
		const int32 Cancel = R.Int(0, 9);
		if (Cancel == 0)
		{
			C.Cancel = ECancel::Before;
			D << " | cancelled before";
		}
		else if (Cancel <= 2 || bCostly)
		{
			C.Cancel = ECancel::Budget;
			// Between a microsecond and about 0.2 s, with each power of ten equally likely, so
			// deadlines fall in the early stages as well as in the solver.
			C.CancelSeconds = std::pow(10.0, R.Range(-6.0, -0.7));
			D << " | budget " << C.CancelSeconds;
		}
		else if (Cancel <= 4)
		{
			C.Cancel = ECancel::Thread;
			// One time in five the thread cancels as soon as it starts; otherwise after 10
			// microseconds to about 0.3 s.
			C.CancelSeconds = R.Int(0, 4) == 0 ? 0.0 : std::pow(10.0, R.Range(-5.0, -0.5));
			D << " | cancel after " << C.CancelSeconds;
		}
		C.bBoundProgress = R.Int(0, 4) != 0;
	}

	// The flat arrays a render-data reader gets, with the index count damaged at times.
	void ToRenderIndices(FCase& C, FRandom& R, std::ostringstream& D)
	{
		C.bFromRenderData = true;
		for (const FIntVector& T : C.Mesh.Triangles)
		{
			for (int32 K = 0; K < 3; ++K)
			{
				// A negative index wraps to a huge unsigned one, -1 to 4294967295, so index damage
				// from before carries over into the render data.
				C.RenderIndices.Add(static_cast<uint32>(T[K]));
			}
		}
		// Kind 0 adds an index, kind 1 takes away one or two, and the other two leave whole
		// triangles. Twelve triangles give 36 indices, or 37, 35 or 34 when damaged.
		const int32 Kind = R.Int(0, 3);
		if (Kind == 0)
		{
			C.RenderIndices.Add(static_cast<uint32>(R.Int(0, FMath::Max(0, C.Mesh.Vertices.Num() - 1))));
		}
		else if (Kind == 1 && C.RenderIndices.Num() > 0)
		{
			C.RenderIndices.Pop();
			if (R.Int(0, 1) == 0 && C.RenderIndices.Num() > 0)
			{
				C.RenderIndices.Pop();
			}
		}
		D << " | render data, " << C.RenderIndices.Num() << " indices";
	}

	// One generator, seeded from the case number, makes every choice, which is why --case can
	// replay a case from its number alone. Adding, removing or moving a single draw changes all
	// that follows, so recorded case numbers then stand for other input.
	FCase MakeCase(uint64_t Number)
	{
		FRandom R(Number ^ 0x5a17e0f2c3b1d4a9ull);
		FCase C;
		std::ostringstream D;
		D.precision(9);
		C.Mesh = BaseMesh(R, D);
		Rescale(C.Mesh, R, D);
		// Four meshes in ten stay undamaged. The rounds of the others work on the same mesh, so a
		// later one can build on the damage of an earlier one.
		const int32 Damages = R.Int(0, 9) < 4 ? 0 : R.Int(1, 3);
		for (int32 I = 0; I < Damages; ++I)
		{
			Damage(C.Mesh, R, D);
		}
		// One case in eight goes through render data. It gets no selection, so it runs with an
		// empty one.
		if (R.Int(0, 7) == 0)
		{
			ToRenderIndices(C, R, D);
		}
		else
		{
			MakeSelection(C, R, D);
		}
		MakeSettings(C, R, D);
		C.Description = D.str();
		return C;
	}

	// ---------------------------------------------------------------------------------------------
	// Checks

	bool SameBits(const void* A, const void* B, size_t Bytes) { return Bytes == 0 || std::memcmp(A, B, Bytes) == 0; }

	// Compares bytes, not values: a NaN equals itself, which == would deny, and 0.0 differs from
	// -0.0. This needs an element type without padding bytes. Empty arrays match without their
	// data pointers being read.
	template <typename T>
	bool SameArray(const TArray<T>& A, const TArray<T>& B)
	{
		return A.Num() == B.Num() && SameBits(A.GetData(), B.GetData(), sizeof(T) * size_t(A.Num()));
	}

	// The arrays are listed by hand, so one added to FZMMeshData must be added here too, or a
	// change to it goes unnoticed.
	bool SameMesh(const FZMMeshData& A, const FZMMeshData& B)
	{
		return SameArray(A.Vertices, B.Vertices) && SameArray(A.Triangles, B.Triangles) && SameArray(A.MaterialIds, B.MaterialIds) && SameArray(A.GroupIds, B.GroupIds) && SameArray(A.UVIslandIds, B.UVIslandIds) && SameArray(A.SourceTriangleIds, B.SourceTriangleIds) && SameArray(A.SourceVertexIds, B.SourceVertexIds);
	}

	// Goes field by field because padding makes a comparison of the whole struct unreliable.
	// Doubles are compared by bits, since the edge values include NaN, and the name as
	// case-sensitive text, since FName equality ignores case. A new setting has to be added here.
	bool SameSettings(const FZMDecompositionSettings& A, const FZMDecompositionSettings& B)
	{
		const auto D = [](double X, double Y)
		{ return SameBits(&X, &Y, sizeof(double)); };
		return A.BackendName.ToString().Equals(B.BackendName.ToString(), ESearchCase::CaseSensitive) && D(A.Threshold, B.Threshold) && A.MaxHulls == B.MaxHulls && A.MaxVertices == B.MaxVertices && A.SampleResolution == B.SampleResolution && A.SearchIterations == B.SearchIterations && A.SearchDepth == B.SearchDepth && A.Seed == B.Seed && A.bPreprocess == B.bPreprocess && A.bPreferPrimitives == B.bPreferPrimitives && D(A.PrimitiveTolerance, B.PrimitiveTolerance) && D(A.MergeTolerance, B.MergeTolerance) && D(A.MinVolume, B.MinVolume) && A.bProtectNegativeSpace == B.bProtectNegativeSpace && D(A.NegativeSpaceRadius, B.NegativeSpaceRadius) && A.bProtectWalkableClearance == B.bProtectWalkableClearance && D(A.WalkableSlopeDegrees, B.WalkableSlopeDegrees) && D(A.WalkableClearanceTolerance, B.WalkableClearanceTolerance) && D(A.WalkableClearanceHeight, B.WalkableClearanceHeight) && A.WalkableMaxSamples == B.WalkableMaxSamples;
	}

	bool Finite(const FVector& V) { return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z); }

	// Returns the first reason against the shape, or an empty string when there is none. The plain
	// number checks come first, so Build at the end gets finite values.
	std::string CheckShape(const FZMShape& Shape, int32 MaxVertices)
	{
		std::ostringstream Why;
		const FTransform& T = Shape.Transform;
		const FQuat Q = T.GetRotation();
		if (!Finite(T.GetTranslation()) || !Finite(T.GetScale3D()) || !std::isfinite(Q.X) || !std::isfinite(Q.Y) || !std::isfinite(Q.Z) || !std::isfinite(Q.W))
		{
			return "non-finite transform";
		}
		if (!Finite(Shape.Dimensions) || !std::isfinite(Shape.Radius) || !std::isfinite(Shape.Length))
		{
			return "non-finite dimensions";
		}
		for (const FVector& V : Shape.Vertices)
		{
			if (!Finite(V))
			{
				return "non-finite vertex";
			}
		}
		if (Shape.Type != EZMHullType::Convex && Shape.Type != EZMHullType::Box && Shape.Type != EZMHullType::Sphere && Shape.Type != EZMHullType::Capsule)
		{
			Why << "unexpected type " << int(Shape.Type);
			return Why.str();
		}
		// Four points are the fewest that can enclose a volume.
		if (Shape.Type == EZMHullType::Convex && (Shape.Vertices.Num() < 4 || Shape.Vertices.Num() > MaxVertices))
		{
			Why << "convex of " << Shape.Vertices.Num() << " vertices (budget " << MaxVertices << ")";
			return Why.str();
		}
		if (Shape.Name.IsNone())
		{
			return "unnamed shape";
		}
		FZMShapeQuery Query;
		FString Error;
		if (!Query.Build(Shape, Error))
		{
			return "invalid shape: " + std::string(TCHAR_TO_UTF8(*Error));
		}
		return std::string();
	}

	// Totals over all cases of the run. Successes, Failures and Cancelled each count a case once,
	// while Faults counts single faults, so one case can add several.
	struct FTally
	{
		uint64_t Cases = 0;
		uint64_t Successes = 0;
		uint64_t Failures = 0;
		uint64_t Cancelled = 0;
		uint64_t Faults = 0;
		uint64_t Slow = 0;
		double WorstCancelLatency = 0.0;
		// How often each failure message came, to see what the cases reach.
		std::map<std::string, uint64_t> Errors;
	};

	// Atomic because SayCase may read it from a signal handler or from another thread than the one
	// running the cases. -1 means that no case is running.
	std::atomic<int64_t> CurrentCase{-1};
	// Where --case writes the mesh the driver gets (empty: nowhere).
	std::string DumpPath;

	// Writes bad indices and non-finite coordinates as they are. With 17 significant digits each
	// finite double reads back exactly. If the file cannot be opened, nothing is written and the
	// case still runs.
	void WriteOff(const FZMMeshData& Mesh, const std::string& Path)
	{
		FILE* File = std::fopen(Path.c_str(), "w");
		if (File == nullptr)
		{
			return;
		}
		// The third number of an OFF header is the edge count, given as 0 here.
		std::fprintf(File, "OFF\n%d %d 0\n", Mesh.Vertices.Num(), Mesh.Triangles.Num());
		for (const FVector& V : Mesh.Vertices)
		{
			std::fprintf(File, "%.17g %.17g %.17g\n", V.X, V.Y, V.Z);
		}
		for (const FIntVector& T : Mesh.Triangles)
		{
			std::fprintf(File, "3 %d %d %d\n", T.X, T.Y, T.Z);
		}
		std::fclose(File);
	}

	// Formats into a stack buffer and writes straight to descriptor 2, standard error, so the line
	// does not wait in a stream buffer while the program is dying.
	void SayCase()
	{
		char Text[64];
		const int Length = std::snprintf(Text, sizeof(Text), "\nDIED in case %lld\n", static_cast<long long>(CurrentCase.load()));
		if (Length > 0)
		{
			[[maybe_unused]] const ssize_t Written = write(2, Text, size_t(Length));
		}
	}

	void OnSignal(int Signal)
	{
		SayCase();
		// With the default action back in place, raising the signal again ends the process with
		// the status of that signal. Without the reset the raise would lead back into this
		// handler.
		std::signal(Signal, SIG_DFL);
		std::raise(Signal);
	}

	/** Runs one case; returns its faults (empty when it passed). */
	std::vector<std::string> RunCase(uint64_t Number, const FCase& C, FTally& Tally, bool bVerbose)
	{
		std::vector<std::string> Faults;
		// A copy, because the render-data path below replaces it with what the reader returns.
		FZMMeshData Mesh = C.Mesh;
		if (C.bFromRenderData)
		{
			// Positions are single precision in render data.
			UStaticMesh* StaticMesh = NewObject<UStaticMesh>();
			StaticMesh->bAllowCPUAccess = true;
			auto RenderData = std::make_unique<FStaticMeshRenderData>();
			RenderData->LODResources.AddDefaulted();
			TArray<FVector3f> Positions;
			for (const FVector& V : C.Mesh.Vertices)
			{
				Positions.Add(FVector3f(float(V.X), float(V.Y), float(V.Z)));
			}
			RenderData->LODResources[0].VertexBuffers.PositionVertexBuffer.Init(Positions);
			// AutoDetect chooses 16 or 32 bits from the indices themselves, so a single wrapped
			// negative index makes the whole buffer 32-bit.
			RenderData->LODResources[0].IndexBuffer.SetIndices(C.RenderIndices, EIndexBufferStride::AutoDetect);
			StaticMesh->SetRenderData(MoveTemp(RenderData));
			// The reader has to start from an empty mesh, or the test for output filled by a
			// refusal would find the old content.
			Mesh = FZMMeshData();
			FString Error;
			const bool bRead = FZMMeshAdapter::FromStaticMeshRenderData(StaticMesh, Mesh, Error);
			// Only marks the object; the memory comes back at the next CollectGarbage in main.
			StaticMesh->MarkAsGarbage();
			// A refusal is a valid outcome, not a fault in itself. It counts as a failure, and the
			// case ends without calling the driver.
			if (!bRead)
			{
				if (Error.IsEmpty())
				{
					Faults.push_back("render data refused without a message");
				}
				if (!Mesh.Vertices.IsEmpty() || !Mesh.Triangles.IsEmpty())
				{
					Faults.push_back("refused render data filled the output");
				}
				if (C.RenderIndices.Num() % 3 != 0 && bVerbose)
				{
					std::printf("render data refused: %s\n", TCHAR_TO_UTF8(*Error));
				}
				++Tally.Failures;
				// Cut to 90 characters, so long messages that differ only near the end share one
				// count.
				++Tally.Errors[std::string(TCHAR_TO_UTF8(*Error)).substr(0, 90)];
				return Faults;
			}
			if (C.RenderIndices.Num() % 3 != 0)
			{
				Faults.push_back("render data with an index count that is not a multiple of three was read");
			}
		}

		if (!DumpPath.empty())
		{
			WriteOff(Mesh, DumpPath);
		}
		// The mesh needs its own copy to compare with, since it may no longer be the one in C.
		// Selection and Settings are themselves copies and are compared with C afterwards.
		const FZMMeshData MeshCopy = Mesh;
		const TArray<int32> Selection = C.Selection;
		const FZMDecompositionSettings Settings = C.Settings;

		const FZMCancelToken Token;
		std::atomic<bool> bStop{false};
		std::atomic<int64_t> CancelledAt{0};
		std::thread Canceller;
		if (C.Cancel == ECancel::Before)
		{
			Token.Cancel();
		}

		const std::thread::id Caller = std::this_thread::get_id();
		// A plain int will do because progress belongs on the calling thread; a report from
		// another thread is a fault of its own.
		int32 Reports = 0;
		std::string ProgressFault;
		FZMProgressFunction Progress;
		if (C.bBoundProgress)
		{
			Progress = [&](double Fraction, const FString& Stage)
			{
				++Reports;
				if (ProgressFault.empty() && std::this_thread::get_id() != Caller)
				{
					ProgressFault = "progress reported on another thread";
				}
				// Written as a negated range test so that NaN is caught too: each comparison with
				// NaN is false, so the negation is true.
				if (ProgressFault.empty() && !(Fraction >= 0.0 && Fraction <= 1.0))
				{
					std::ostringstream O;
					O << "progress fraction " << Fraction << " at \"" << TCHAR_TO_UTF8(*Stage) << "\"";
					ProgressFault = O.str();
				}
			};
		}

		// The run holds this copy while the canceller thread calls Cancel on Token, so the Thread
		// mode relies on copies of a token sharing one cancelled state.
		FZMCancelToken CallToken = Token;
		// Read before the budget is set, so the deadline lies no earlier than Start plus
		// CancelSeconds, the moment the latency is counted from.
		const auto Start = FClock::now();
		const auto Since = [Start](FClock::time_point T)
		{ return std::chrono::duration<double>(T - Start).count(); };
		if (C.Cancel == ECancel::Budget)
		{
			CallToken.SetTimeBudget(C.CancelSeconds);
		}
		else if (C.Cancel == ECancel::Thread)
		{
			// Waits in steps of 200 microseconds instead of one long sleep, so a run that returns
			// early is not held up at the join for the rest of the delay.
			Canceller = std::thread([&]
				{
			const auto At = Start + std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(C.CancelSeconds));
			while (!bStop.load() && FClock::now() < At)
			{
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
			if (!bStop.load())
			{
				// Stored before Cancel, so the time is already recorded when the run can first see
				// the cancellation. It counts clock ticks since Start, and 0 means that the thread
				// did not cancel.
				CancelledAt.store((FClock::now() - Start).count());
				Token.Cancel();
			} });
		}

		const FZMCollisionResult Result = FZMDecomposition::Generate(Mesh, Selection, Settings, CallToken, Progress);
		// Read before the join, so waiting for the canceller does not count as run time.
		const auto End = FClock::now();
		bStop.store(true);
		if (Canceller.joinable())
		{
			// The thread uses locals of this function by reference, and destroying a std::thread
			// that is still joinable ends the program, so it must be joined before any return.
			Canceller.join();
		}
		const double Seconds = Since(End);

		// How long it ran past the cancellation it had to see.
		double Latency = 0.0;
		if (C.Cancel == ECancel::Budget)
		{
			// A budget of 0.05 s and a return after 0.25 s give 0.2. A run that finishes within
			// its budget gives a negative value, which changes neither the worst latency nor the
			// faults.
			Latency = Seconds - C.CancelSeconds;
		}
		else if (C.Cancel == ECancel::Thread && CancelledAt.load() != 0)
		{
			// The thread can still cancel between reading End and setting bStop. The latency is
			// then negative, and the success check further down asks for one above 0.
			Latency = Seconds - std::chrono::duration<double>(FClock::duration(CancelledAt.load())).count();
		}
		else if (C.Cancel == ECancel::Before)
		{
			Latency = Seconds;
		}
		Tally.WorstCancelLatency = FMath::Max(Tally.WorstCancelLatency, Latency);
		if (Latency > CancelLatencyLimit)
		{
			std::ostringstream O;
			O << "returned " << Latency << " s after the cancellation";
			Faults.push_back(O.str());
		}
		if (Seconds > SlowSeconds)
		{
			++Tally.Slow;
			std::printf("slow case %llu (%.1f s): %s\n", static_cast<unsigned long long>(Number), Seconds, C.Description.c_str());
		}

		if (!ProgressFault.empty())
		{
			Faults.push_back(ProgressFault);
		}
		if (C.Cancel == ECancel::Before && Reports > 0)
		{
			Faults.push_back("progress reported for a token cancelled before the call");
		}
		if (!SameMesh(Mesh, MeshCopy))
		{
			Faults.push_back("the caller's mesh changed");
		}
		if (!SameArray(Selection, C.Selection))
		{
			Faults.push_back("the caller's selection changed");
		}
		if (!SameSettings(Settings, C.Settings))
		{
			Faults.push_back("the caller's settings changed");
		}

		// Read after the join, so the canceller thread can no longer change the answer.
		const bool bTokenCancelled = CallToken.IsCancelled();
		// Tested before Error, because a cancelled result must carry a message as well and would
		// otherwise count as a failure.
		if (Result.bCancelled)
		{
			++Tally.Cancelled;
			if (!Result.Shapes.IsEmpty())
			{
				Faults.push_back("a cancelled result has shapes");
			}
			if (Result.Error.IsEmpty())
			{
				Faults.push_back("a cancelled result has no message");
			}
		}
		else if (!Result.Error.IsEmpty())
		{
			++Tally.Failures;
			++Tally.Errors[std::string(TCHAR_TO_UTF8(*Result.Error)).substr(0, 90)];
			if (!Result.Shapes.IsEmpty())
			{
				Faults.push_back("a failure has shapes");
			}
		}
		else
		{
			++Tally.Successes;
			if (C.Cancel == ECancel::Before)
			{
				Faults.push_back("a token cancelled before the call gave a success");
			}
			if (Result.Shapes.IsEmpty())
			{
				Faults.push_back("a success without shapes (a failure without a message)");
			}
			// With an edge value of 0 or less for MaxHulls, every success is a fault: without
			// shapes by the check above, with shapes by this one.
			if (Result.Shapes.Num() > Settings.MaxHulls)
			{
				std::ostringstream O;
				O << Result.Shapes.Num() << " shapes over MaxHulls " << Settings.MaxHulls;
				Faults.push_back(O.str());
			}
			for (int32 I = 0; I < Result.Shapes.Num(); ++I)
			{
				const std::string Why = CheckShape(Result.Shapes[I], Settings.MaxVertices);
				if (!Why.empty())
				{
					Faults.push_back("shape " + std::to_string(I) + ": " + Why);
					// The first bad shape is enough; one broken run would otherwise print a line
					// for each of its shapes.
					break;
				}
			}
			if (Result.BackendUsed.IsNone())
			{
				Faults.push_back("a success names no backend");
			}
			if (bTokenCancelled && C.Cancel == ECancel::Thread && Latency > 0.0 && CancelledAt.load() != 0)
			{
				// Cancelled before the return yet reported as a success: only acceptable when the
				// cancellation came after the driver's last look at the token, which the driver's end
				// does right before returning, so a success despite a cancellation long before is a fault.
				if (Latency > 0.05)
				{
					Faults.push_back("a success although the token was cancelled " + std::to_string(Latency) + " s before the return");
				}
			}
		}
		// Every eighth case without cancellation runs again on two solver threads: the result must not change.
		if (C.Cancel == ECancel::None && Number % 8 == 0)
		{
			IConsoleVariable* Threads = IConsoleManager::Get().FindConsoleVariable(TEXT("zm.CoACD.MaxThreads"));
			// The variable holds for the whole process, so it goes back to 1 right after the run,
			// or all later cases would use two threads.
			Threads->Set(2);
			// Runs with a fresh token and no progress function, so the result must not depend on
			// whether progress was being reported either.
			const FZMCollisionResult Again = FZMDecomposition::Generate(Mesh, Selection, Settings, FZMCancelToken(), FZMProgressFunction());
			Threads->Set(1);
			const bool bSameTexts = Again.Error.Equals(Result.Error, ESearchCase::CaseSensitive) && Again.Warnings == Result.Warnings && Again.Notes == Result.Notes;
			// Shapes are compared by count and hash. SolveSeconds is left out, since two runs of
			// the same input take different times.
			if (!bSameTexts || Again.bCancelled != Result.bCancelled || Again.BackendUsed != Result.BackendUsed || Again.Shapes.Num() != Result.Shapes.Num() || FZMCollisionResult::HashShapes(Again.Shapes) != FZMCollisionResult::HashShapes(Result.Shapes))
			{
				Faults.push_back("a second run on two solver threads gave another result (" + std::to_string(Again.Shapes.Num()) + " shapes, error \"" + std::string(TCHAR_TO_UTF8(*Again.Error)) + "\")");
			}
		}
		// Applies to every outcome, cancelled and failed runs included; only refused render data
		// has returned before.
		if (!std::isfinite(Result.SolveSeconds) || Result.SolveSeconds < 0.0)
		{
			Faults.push_back("SolveSeconds not finite or negative");
		}
		if (bVerbose)
		{
			std::printf("%.3f s, %d reports, %s, %d shapes, backend %s, error \"%s\"\n", Seconds, Reports,
				Result.bCancelled ? "cancelled" : (Result.Error.IsEmpty() ? "success" : "failure"), Result.Shapes.Num(),
				TCHAR_TO_UTF8(*Result.BackendUsed.ToString()), TCHAR_TO_UTF8(*Result.Error));
			for (const FString& W : Result.Warnings)
			{
				std::printf("  warning: %s\n", TCHAR_TO_UTF8(*W));
			}
			for (const FString& N : Result.Notes)
			{
				std::printf("  note: %s\n", TCHAR_TO_UTF8(*N));
			}
		}
		return Faults;
	}
}

// Runs the cases from First up to First + Count, each under the watchdog, then prints the totals.
// The exit code is 0 only when there was no fault, so a script can rely on it.
int main(int Argc, char** Argv)
{
	IConsoleManager::Get().FindConsoleVariable(TEXT("zm.CoACD.MaxThreads"))->Set(1);
	if (__sanitizer_set_death_callback != nullptr)
	{
		__sanitizer_set_death_callback(&SayCase);
	}
	// abort(), and with it a failed assert or an uncaught exception, raises SIGABRT, so such an
	// end also names its case.
	std::signal(SIGABRT, &OnSignal);
	// Output to a file or pipe is normally held back in large blocks, and those would be lost when
	// the program dies; line buffering keeps each finished line.
	std::setvbuf(stdout, nullptr, _IOLBF, 0);

	bool bVerbose = false;
	uint64_t First = 0;
	uint64_t Count = 1000;
	// Without a number --case falls into the other branch, where strtoull reads the word as 0 and
	// the default 1000 cases run.
	if (Argc >= 3 && std::strcmp(Argv[1], "--case") == 0)
	{
		bVerbose = true;
		First = std::strtoull(Argv[2], nullptr, 10);
		Count = 1;
		DumpPath = Argc >= 4 ? Argv[3] : "";
	}
	else
	{
		if (Argc >= 2)
		{
			First = std::strtoull(Argv[1], nullptr, 10);
		}
		if (Argc >= 3)
		{
			Count = std::strtoull(Argv[2], nullptr, 10);
		}
	}

	FTally Tally;
	FWatchdog Watchdog(HangSeconds);
	const auto Begin = FClock::now();
	for (uint64_t Number = First; Number < First + Count; ++Number)
	{
		// Set before the case is built, so a crash inside MakeCase is reported under the right
		// number too.
		CurrentCase.store(int64_t(Number));
		const FCase C = MakeCase(Number);
		if (bVerbose)
		{
			std::printf("case %llu: %s\n", static_cast<unsigned long long>(Number), C.Description.c_str());
		}
		// Armed anew for each case, so the limit holds per case and not for the whole run. The
		// text carries the description, which is all that is left to go by after a hang.
		Watchdog.Arm("case " + std::to_string(Number) + ": " + C.Description);
		const std::vector<std::string> Faults = RunCase(Number, C, Tally, bVerbose);
		Watchdog.Disarm();
		++Tally.Cases;
		for (const std::string& Fault : Faults)
		{
			++Tally.Faults;
			std::printf("FAULT case %llu: %s | %s\n", static_cast<unsigned long long>(Number), Fault.c_str(), C.Description.c_str());
		}
		// Frees the static meshes made by render-data cases, which would otherwise pile up over a
		// long run. It goes by case number, not by cases run: a start at 100 collects first after
		// case 127.
		if (Number % 64 == 63)
		{
			CollectGarbage();
		}
	}
	// The render-data meshes are objects of the transient package: free them before the leak check.
	CollectGarbage();
	// A crash from here on is then reported as case -1 and not blamed on the last case.
	CurrentCase.store(-1);
	const double Seconds = std::chrono::duration<double>(FClock::now() - Begin).count();
	std::printf("cases %llu..%llu: %llu run in %.0f s, %llu successes, %llu failures, %llu cancelled, %llu slow, worst cancel latency %.3f s, %llu faults\n",
		static_cast<unsigned long long>(First), static_cast<unsigned long long>(First + Count - 1), static_cast<unsigned long long>(Tally.Cases), Seconds,
		static_cast<unsigned long long>(Tally.Successes), static_cast<unsigned long long>(Tally.Failures), static_cast<unsigned long long>(Tally.Cancelled),
		static_cast<unsigned long long>(Tally.Slow), Tally.WorstCancelLatency, static_cast<unsigned long long>(Tally.Faults));
	// The map is sorted by message, so the summaries of two runs can be compared line by line.
	for (const auto& [Error, Times] : Tally.Errors)
	{
		std::printf("  %6llu x %s\n", static_cast<unsigned long long>(Times), Error.c_str());
	}
	return Tally.Faults == 0 ? 0 : 1;
}
