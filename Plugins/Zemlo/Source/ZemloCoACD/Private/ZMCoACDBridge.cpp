// The C entry points of the decomposition engine: validate the records and
// the mesh, split it into connected components, decompose each under its
// share of the hull budget and hand the pieces back in library-owned arrays.
// Every outcome leaves as a result code; no exception crosses the boundary.

#include "ZMCoACDBridge.h"

#include "ZMCoACDJob.h"
#include "ZMCoACDMessages.h"
#include "coacd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// An extent must exceed this, the smallest double with full precision, because coordinates are
// divided by it.
constexpr double SmallestNormalDouble = 2.2250738585072014e-308;
// The largest int32_t. Vertex and component numbers are stored in that type, so larger counts
// could not be represented.
constexpr uint64_t MaxElementCount = 2147483647ull;

// The text becomes the caller's result message: ZM_CoACD_RunV3 catches this exception and the one
// from FailOutput and returns ZM_COACD_FAILURE for both.
[[noreturn]] void FailInput(const char* Text)
{
	throw std::invalid_argument(Text);
}

[[noreturn]] void FailOutput(const char* Text)
{
	throw std::runtime_error(Text);
}

void CopyMessage(ZM_CoACD_Result& Result, const char* Text)
{
	const size_t Capacity = sizeof(Result.Message);
	// Text that is too long is cut so that the terminator still fits; a null text gives an empty
	// message.
	const size_t Length = Text != nullptr ? strnlen(Text, Capacity - 1) : 0;
	if (Length > 0)
	{
		std::memcpy(Result.Message, Text, Length);
	}
	Result.Message[Length] = '\0';
}

// Also frees a result that CopyOut left half built: pieces not reached yet hold null pointers, on
// which delete[] does nothing. Clearing the record afterwards means a second release finds nothing
// to delete, and it is what lets ZM_CoACD_RunV3 accept the record again.
void ReleasePieces(ZM_CoACD_Result& Result)
{
	if (Result.Pieces != nullptr)
	{
		for (uint64_t I = 0; I < Result.NumPieces; ++I)
		{
			delete[] Result.Pieces[I].Vertices;
			delete[] Result.Pieces[I].Indices;
		}
		delete[] Result.Pieces;
	}
	std::memset(&Result, 0, sizeof(Result));
}

// A NaN threshold is refused by the finite test. The upper bounds also guarantee that the casts to
// int and int32_t in DecomposeComponents lose nothing.
bool IsValidSettings(const ZM_CoACD_Settings& S)
{
	return std::isfinite(S.Threshold) && S.Threshold > 0.0 && S.Threshold <= 1.0 && S.MaxHulls >= 1 && S.MaxHulls <= 65536 && S.SampleResolution >= 1 && S.SampleResolution <= 1000000 && S.SearchNodes >= 1 && S.SearchNodes <= 512 && S.SearchIterations >= 1 && S.SearchIterations <= 100000 && S.SearchDepth >= 1 && S.SearchDepth <= 16;
}

// Union-find root by path halving; every step is a cancellation point.
int32_t FindRoot(std::vector<int32_t>& Parent, int32_t V)
{
	while (Parent[static_cast<size_t>(V)] != V)
	{
		zm_coacd::PollCancellation();
		// Points V at its grandparent and moves there, so looking up a root also shortens the
		// path. In the chain 3 to 2 to 1 to 0, FindRoot(3) links 3 to 1, steps to 1, and ends at
		// 0.
		const int32_t Grandparent = Parent[static_cast<size_t>(Parent[static_cast<size_t>(V)])];
		Parent[static_cast<size_t>(V)] = Grandparent;
		V = Grandparent;
	}
	return V;
}

double LargestSide(const double (&Min)[3], const double (&Max)[3])
{
	return std::max(std::max(Max[0] - Min[0], Max[1] - Min[1]), Max[2] - Min[2]);
}

// The engine's knobs that a run started at this boundary always passes: closed components need
// no remeshing, hulls are merged but neither decimated nor extruded, and the threshold is used as
// given, already scaled to the component.
constexpr const char* PreprocessMode = "off";
constexpr int PreprocessResolution = 50;
constexpr bool bAlignToPrincipalAxes = false;
constexpr bool bMergeHulls = true;
constexpr bool bDecimateHulls = false;
constexpr int MaxHullVertices = 256;
constexpr bool bExtrudeHulls = false;
constexpr double ExtrudeMargin = 0.01;
constexpr const char* ApproximationMode = "ch";
constexpr bool bRescaleThreshold = false;

/** The checked input mesh, with the per-axis minimum and the largest side of its bounds. */
struct FCheckedMesh
{
	size_t NumVertices = 0;
	size_t NumTriangles = 0;
	// Both arrays are borrowed from the caller's record and must stay valid until SplitComponents
	// has copied them.
	const double* Vertices = nullptr;
	const int32_t* Indices = nullptr;
	double Min[3] = {0.0, 0.0, 0.0};
	double Extent = 0.0;
};

// Checks the records, the coordinates and extent, and every triangle; fails with the first fault.
FCheckedMesh CheckInput(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings)
{
	if (Mesh == nullptr || Settings == nullptr)
	{
		FailInput("Input and settings are required.");
	}
	// Four vertices and four triangles make a tetrahedron, the smallest closed triangle mesh.
	if (Mesh->Vertices == nullptr || Mesh->Indices == nullptr || Mesh->NumVertices < 4 || Mesh->NumVertices > MaxElementCount || Mesh->NumTriangles < 4 || Mesh->NumTriangles > MaxElementCount)
	{
		FailInput("Expected a non-empty closed triangle mesh with 32-bit indices.");
	}
	if (!IsValidSettings(*Settings))
	{
		FailInput("Invalid decomposition settings.");
	}

	FCheckedMesh Checked;
	Checked.NumVertices = static_cast<size_t>(Mesh->NumVertices);
	Checked.NumTriangles = static_cast<size_t>(Mesh->NumTriangles);
	Checked.Vertices = Mesh->Vertices;
	Checked.Indices = Mesh->Indices;
	const double* Vertices = Checked.Vertices;
	const int32_t* Indices = Checked.Indices;
	double(&Min)[3] = Checked.Min;

	double Max[3] = {0.0, 0.0, 0.0};
	// Runs over the flat coordinate array, where I % 3 is the axis: entry 7 is the y of vertex 2.
	// The first three entries seed the bounds, so the zeros they start from never take part.
	for (size_t I = 0; I < 3 * Checked.NumVertices; ++I)
	{
		zm_coacd::PollCancellation();
		const double X = Vertices[I];
		if (!std::isfinite(X))
		{
			FailInput("Mesh contains a non-finite vertex.");
		}
		const size_t Axis = I % 3;
		if (I < 3 || X < Min[Axis])
		{
			Min[Axis] = X;
		}
		if (I < 3 || X > Max[Axis])
		{
			Max[Axis] = X;
		}
	}
	const double E = LargestSide(Min, Max);
	// Finite coordinates can still have an infinite extent: -1e308 to 1e308 exceeds the range of a
	// double.
	if (!std::isfinite(E) || E <= SmallestNormalDouble)
	{
		FailInput("Mesh has zero or unrepresentable extent.");
	}
	Checked.Extent = E;

	// Every index is checked before the next loop, which reads vertices through them.
	for (size_t I = 0; I < 3 * Checked.NumTriangles; ++I)
	{
		zm_coacd::PollCancellation();
		const int32_t Index = Indices[I];
		if (Index < 0 || static_cast<uint64_t>(Index) >= Mesh->NumVertices)
		{
			FailInput("Mesh contains an out-of-range triangle index.");
		}
	}

	// Moves the mesh to the origin and scales its largest side to 1, so the degenerate limit below
	// does not depend on the units of the input.
	const auto Normalised = [&](int32_t V)
	{
		const double* P = Vertices + 3 * static_cast<size_t>(V);
		return coacd::vec3d{(P[0] - Min[0]) / E, (P[1] - Min[1]) / E, (P[2] - Min[2]) / E};
	};
	for (size_t T = 0; T < Checked.NumTriangles; ++T)
	{
		zm_coacd::PollCancellation();
		const int32_t A = Indices[3 * T];
		const int32_t B = Indices[3 * T + 1];
		const int32_t C = Indices[3 * T + 2];
		if (A == B || B == C || C == A)
		{
			FailInput("Mesh contains a triangle with repeated indices.");
		}
		const coacd::vec3d a = Normalised(A);
		const coacd::vec3d N = coacd::Cross(coacd::Sub(Normalised(B), a), coacd::Sub(Normalised(C), a));
		// The squared length of the cross product, which is twice the area. Legs of 1e-7 at a
		// right angle give 1e-28 and are refused; legs of 1e-5 give 1e-20 and pass.
		if (coacd::Dot(N, N) <= 1e-24)
		{
			FailInput("Mesh contains a degenerate triangle at its normalized scale.");
		}
	}
	return Checked;
}

// The connected components, numbered by first appearance; unused vertices join none.
std::vector<coacd::Mesh> SplitComponents(const FCheckedMesh& Mesh)
{
	const size_t NumVertices = Mesh.NumVertices;
	const size_t NumTriangles = Mesh.NumTriangles;
	const double* Vertices = Mesh.Vertices;
	const int32_t* Indices = Mesh.Indices;

	std::vector<coacd::vec3d> Points(NumVertices);
	for (size_t V = 0; V < NumVertices; ++V)
	{
		zm_coacd::PollCancellation();
		Points[V] = {Vertices[3 * V], Vertices[3 * V + 1], Vertices[3 * V + 2]};
	}
	std::vector<coacd::vec3i> Triangles(NumTriangles);
	for (size_t T = 0; T < NumTriangles; ++T)
	{
		zm_coacd::PollCancellation();
		Triangles[T] = {Indices[3 * T], Indices[3 * T + 1], Indices[3 * T + 2]};
	}

	std::vector<int32_t> Parent(NumVertices);
	for (size_t V = 0; V < NumVertices; ++V)
	{
		zm_coacd::PollCancellation();
		Parent[V] = static_cast<int32_t>(V);
	}
	// Joins the corners of each triangle into one set. Triangles are connected only by sharing a
	// vertex index, so vertices at the same position with different indices keep their triangles
	// apart. Triangles (0, 1, 2) and (2, 3, 4) form one component through vertex 2.
	for (const coacd::vec3i& T : Triangles)
	{
		zm_coacd::PollCancellation();
		const int32_t RootA = FindRoot(Parent, T[0]);
		const int32_t RootB = FindRoot(Parent, T[1]);
		if (RootA != RootB)
		{
			Parent[static_cast<size_t>(RootB)] = RootA;
		}
		const int32_t RootA2 = FindRoot(Parent, T[0]);
		const int32_t RootC = FindRoot(Parent, T[2]);
		if (RootA2 != RootC)
		{
			Parent[static_cast<size_t>(RootC)] = RootA2;
		}
	}

	std::vector<int32_t> ComponentOfRoot(NumVertices, -1);
	// One table serves all components, since a vertex belongs to exactly one of them; -1 marks a
	// vertex not copied yet.
	std::vector<int32_t> LocalIndex(NumVertices, -1);
	std::vector<coacd::Mesh> Components;
	for (const coacd::vec3i& T : Triangles)
	{
		zm_coacd::PollCancellation();
		const int32_t Root = FindRoot(Parent, T[0]);
		int32_t& Number = ComponentOfRoot[static_cast<size_t>(Root)];
		if (Number < 0)
		{
			Number = static_cast<int32_t>(Components.size());
			Components.emplace_back();
		}
		// Taken only after emplace_back, which may move the components and would leave an earlier
		// reference dangling.
		coacd::Mesh& Component = Components[static_cast<size_t>(Number)];
		coacd::vec3i Local{};
		for (int K = 0; K < 3; ++K)
		{
			int32_t& L = LocalIndex[static_cast<size_t>(T[K])];
			// Local indices follow first use: a component that begins with triangle (7, 9, 5)
			// stores it as (0, 1, 2). The corner order, and with it the winding, is kept.
			if (L < 0)
			{
				L = static_cast<int32_t>(Component.vertices.size());
				Component.vertices.push_back(Points[static_cast<size_t>(T[K])]);
			}
			Local[K] = L;
		}
		Component.indices.push_back(Local);
	}
	return Components;
}

// The largest side of the component's bounds, after checking it encloses a measurable volume.
double CheckComponent(const coacd::Mesh& Component)
{
	double CMin[3] = {0.0, 0.0, 0.0};
	double CMax[3] = {0.0, 0.0, 0.0};
	for (size_t V = 0; V < Component.vertices.size(); ++V)
	{
		zm_coacd::PollCancellation();
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			const double X = Component.vertices[V][static_cast<size_t>(Axis)];
			if (V == 0 || X < CMin[Axis])
			{
				CMin[Axis] = X;
			}
			if (V == 0 || X > CMax[Axis])
			{
				CMax[Axis] = X;
			}
		}
	}
	const double e = LargestSide(CMin, CMax);
	if (!std::isfinite(e) || e <= SmallestNormalDouble)
	{
		FailInput("A connected component has zero or unrepresentable extent.");
	}

	double VolumeSum = 0.0;
	for (const coacd::vec3i& T : Component.indices)
	{
		zm_coacd::PollCancellation();
		coacd::vec3d Corner[3];
		for (int C = 0; C < 3; ++C)
		{
			const coacd::vec3d& P = Component.vertices[static_cast<size_t>(T[C])];
			// Scaled by the component's own bounds rather than the whole mesh's, so a small part
			// is not refused merely for being small next to the others.
			Corner[C] = {(P[0] - CMin[0]) / e, (P[1] - CMin[1]) / e, (P[2] - CMin[2]) / e};
		}
		// Each term is six times the signed volume of the tetrahedron between the triangle and the
		// minimum corner. Over a closed surface the terms add up to six times the enclosed volume,
		// which is 6 for a cube.
		VolumeSum += coacd::Dot(Corner[0], coacd::Cross(Corner[1], Corner[2]));
	}
	// The absolute value accepts either winding. A sheet whose two sides coincide cancels to about
	// 0 and is refused.
	if (std::fabs(VolumeSum) <= 1e-15)
	{
		FailInput("A connected component has no reliably measurable enclosed volume.");
	}
	return e;
}

// Decomposes every component under its share of the hull budget, smallest first, so budget a
// small one leaves passes to the larger ones; the pieces come back in component order.
std::vector<coacd::Mesh> DecomposeComponents(const std::vector<coacd::Mesh>& Components, const ZM_CoACD_Settings& Settings, double SourceExtent, zm_coacd::Job& Job)
{
	const int32_t n = static_cast<int32_t>(Components.size());
	// Every component needs at least one hull, so a smaller budget cannot be met.
	if (static_cast<int64_t>(Settings.MaxHulls) < n)
	{
		FailInput("The hull budget is smaller than the number of connected components; increase MaxHulls or combine the source geometry.");
	}
	if (n > 1)
	{
		zm_coacd::CheckCancellation();
		// The callbacks record and its Message entry are both optional.
		if (Job.Callbacks != nullptr && Job.Callbacks->Message != nullptr && !Job.IsHelper)
		{
			Job.Callbacks->Message(Job.Callbacks->User, zm_coacd::DisconnectedNotice);
		}
	}

	std::vector<int32_t> ProcessingOrder(static_cast<size_t>(n));
	for (int32_t C = 0; C < n; ++C)
	{
		ProcessingOrder[static_cast<size_t>(C)] = C;
	}
	// Sorts by triangle count. The stable sort keeps equal components in their original order, so
	// the same input is processed, and its budget shared, in the same sequence each time.
	std::stable_sort(ProcessingOrder.begin(), ProcessingOrder.end(), [&](int32_t L, int32_t R)
		{ return Components[static_cast<size_t>(L)].indices.size() < Components[static_cast<size_t>(R)].indices.size(); });

	const int32_t MaxHulls = static_cast<int32_t>(Settings.MaxHulls);
	int32_t Used = 0;
	// Indexed by the original component number, which undoes the processing order when the pieces
	// are gathered.
	std::vector<std::vector<coacd::Mesh>> Slots(static_cast<size_t>(n));
	for (int32_t K = 0; K < n; ++K)
	{
		const coacd::Mesh& Component = Components[static_cast<size_t>(ProcessingOrder[static_cast<size_t>(K)])];
		zm_coacd::CheckCancellation();
		const double e = CheckComponent(Component);

		// An equal share of what is left. With 10 hulls and three components the first may use 3;
		// if it uses 1, the next may use 9 / 2 = 4, and if that uses 2, the last gets 7. The share
		// never drops below 1, because the budget covers all components at the start and no
		// component may exceed its share.
		const int32_t Budget = (MaxHulls - Used) / (n - K);
		// The caller's threshold is relative to the whole mesh, the engine's to the component. At
		// 0.05 with a source extent of 100, a component of extent 20 gets 0.25; one of extent 2
		// would get 2.5 and is capped at 1.
		const double Threshold = std::min(Settings.Threshold * SourceExtent / e, 1.0);
		// The components divide the range 0 to 0.9 equally, whatever their size: three of them
		// start at 0, 0.3 and 0.6 with a scale of 0.3.
		Job.ProgressOffset = 0.9 * static_cast<double>(K) / static_cast<double>(n);
		Job.ProgressScale = 0.9 / static_cast<double>(n);

		std::vector<coacd::Mesh> Pieces = coacd::CoACD(Component, Threshold, Budget, PreprocessMode, PreprocessResolution, static_cast<int>(Settings.SampleResolution),
			static_cast<int>(Settings.SearchNodes), static_cast<int>(Settings.SearchIterations), static_cast<int>(Settings.SearchDepth), bAlignToPrincipalAxes, bMergeHulls,
			bDecimateHulls, MaxHullVertices, bExtrudeHulls, ExtrudeMargin, ApproximationMode, Settings.Seed, bRescaleThreshold);
		if (Pieces.empty())
		{
			FailOutput("CoACD returned no convex pieces for a connected component.");
		}
		// Guards the arithmetic above: an overrun here could leave later components without a
		// hull.
		if (Pieces.size() > static_cast<size_t>(Budget))
		{
			FailOutput("A connected component exceeded its allocated hull budget.");
		}
		// Counted before the pieces are moved away on the next line.
		Used += static_cast<int32_t>(Pieces.size());
		Slots[static_cast<size_t>(ProcessingOrder[static_cast<size_t>(K)])] = std::move(Pieces);
	}

	std::vector<coacd::Mesh> All;
	for (std::vector<coacd::Mesh>& Slot : Slots)
	{
		for (coacd::Mesh& Piece : Slot)
		{
			All.push_back(std::move(Piece));
		}
	}
	// Restores the full range, so that the closing progress report in Decompose is not scaled to
	// the last component's share.
	Job.ProgressOffset = 0.0;
	Job.ProgressScale = 1.0;
	return All;
}

// Copies the pieces into library-owned arrays of the local result, checking each on the way.
void CopyOut(const std::vector<coacd::Mesh>& All, ZM_CoACD_Result& Local)
{
	if (All.empty())
	{
		FailOutput("CoACD returned no convex pieces.");
	}
	// The trailing parentheses zero the records. With the count set straight away, ReleasePieces
	// can free whatever exists if a later check or allocation throws.
	Local.Pieces = new ZM_CoACD_Piece[All.size()]();
	Local.NumPieces = All.size();
	for (size_t I = 0; I < All.size(); ++I)
	{
		zm_coacd::CheckCancellation();
		const coacd::Mesh& Piece = All[I];
		// A piece that encloses no volume cannot be cooked as collision.
		if (Piece.vertices.size() < 4 || Piece.indices.size() < 4 || !coacd::EnclosesVolume(Piece.vertices, Piece.indices))
		{
			FailOutput("CoACD returned a degenerate piece.");
		}
		ZM_CoACD_Piece& Out = Local.Pieces[I];
		// Each array is stored in the record as soon as it is allocated, so a failure further down
		// does not lose it.
		Out.Vertices = new double[3 * Piece.vertices.size()];
		Out.NumVertices = Piece.vertices.size();
		Out.Indices = new int32_t[3 * Piece.indices.size()];
		Out.NumTriangles = Piece.indices.size();
		for (size_t V = 0; V < Piece.vertices.size(); ++V)
		{
			for (int Axis = 0; Axis < 3; ++Axis)
			{
				const double X = Piece.vertices[V][static_cast<size_t>(Axis)];
				if (!std::isfinite(X))
				{
					FailOutput("CoACD returned a non-finite coordinate.");
				}
				Out.Vertices[3 * V + static_cast<size_t>(Axis)] = X;
			}
		}
		for (size_t T = 0; T < Piece.indices.size(); ++T)
		{
			for (int C = 0; C < 3; ++C)
			{
				const int32_t Index = Piece.indices[T][static_cast<size_t>(C)];
				// Checked against this piece's own vertices, since indices are local to a piece.
				if (Index < 0 || static_cast<size_t>(Index) >= Piece.vertices.size())
				{
					FailOutput("CoACD returned an out-of-range triangle index.");
				}
				Out.Indices[3 * T + static_cast<size_t>(C)] = Index;
			}
		}
	}
}

// Expects Job to be installed as the current job already, because the progress and cancellation
// calls in here and below take no job argument. On failure it throws and may leave Local partly
// filled for the caller to release.
void Decompose(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, zm_coacd::Job& Job, ZM_CoACD_Result& Local)
{
	zm_coacd::Progress(0.0, "Validating input");
	const FCheckedMesh Checked = CheckInput(Mesh, Settings);
	const std::vector<coacd::Mesh> Pieces = DecomposeComponents(SplitComponents(Checked), *Settings, Checked.Extent, Job);
	CopyOut(Pieces, Local);
	zm_coacd::Progress(1.0, "Complete");
}

}

// Builds everything in Local and hands it to Result only on success, so a run that fails or is
// cancelled leaves Result with no pieces, just a message. The caller must zero the record before
// its first use, as its fields are read on entry.
extern "C" int ZM_CoACD_RunV3(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, const ZM_CoACD_Callbacks* Callbacks, const ZM_CoACD_ParallelOptions* Parallel, ZM_CoACD_Result* Result)
{
	if (Result == nullptr)
	{
		return ZM_COACD_FAILURE;
	}
	// Overwriting a result that still holds pieces would leak them. They are left intact and only
	// the message changes.
	if (Result->Pieces != nullptr || Result->NumPieces != 0)
	{
		static const char Refusal[] = "Free the previous result before reuse.";
		std::memcpy(Result->Message, Refusal, sizeof(Refusal));
		return ZM_COACD_FAILURE;
	}
	std::memset(Result, 0, sizeof(*Result));
	ZM_CoACD_Result Local;
	std::memset(&Local, 0, sizeof(Local));

	// Tells the handlers whether this call installed its job. A reentrant call fails before that
	// point, and clearing the current job then would take it away from the outer run.
	bool bInstalled = false;
	try
	{
		if (zm_coacd::CurrentJob != nullptr)
		{
			FailInput("Reentrant CoACD callbacks are not supported.");
		}
		// Lives inside the try block and is gone once a handler runs, so each handler clears the
		// current job pointer before anything else.
		zm_coacd::Job Job;
		Job.Callbacks = Callbacks;
		Job.PollCount = 0;
		Job.LastProgress = 0.0;
		Job.ProgressOffset = 0.0;
		Job.ProgressScale = 1.0;
		Job.Parallel = nullptr;
		Job.Concurrency = 1;
		Job.IsHelper = false;
		if (Parallel != nullptr)
		{
			// The size is checked before the other fields are read, so a record too short to
			// contain them is refused. Larger records are accepted.
			if (Parallel->StructSize < 24)
			{
				FailInput("Unsupported parallel options: the structure is smaller than this library's.");
			}
			if (Parallel->Concurrency < 1 || Parallel->Concurrency > 256)
			{
				FailInput("The declared concurrency must be between 1 and 256.");
			}
			if (Parallel->Concurrency != 1 && Parallel->ParallelFor == nullptr)
			{
				FailInput("A declared concurrency above 1 needs a parallel-for callback.");
			}
			// A concurrency of 1 leaves the job exactly as if no parallel options had been passed.
			if (Parallel->Concurrency != 1)
			{
				Job.Parallel = Parallel;
				Job.Concurrency = Parallel->Concurrency;
			}
		}

		zm_coacd::SetCurrentJob(&Job);
		bInstalled = true;
		Decompose(Mesh, Settings, Job, Local);
		zm_coacd::SetCurrentJob(nullptr);
		// A shallow copy that passes ownership of the arrays to Result, which is why Local is not
		// released on this path. The caller gives them back through ZM_CoACD_Free.
		std::memcpy(Result, &Local, sizeof(Local));
		return ZM_COACD_SUCCESS;
	}
	catch (const zm_coacd::Cancelled&)
	{
		// Cancellation has its own handler so that callers can tell it from a failure by the
		// result code.
		if (bInstalled)
		{
			zm_coacd::SetCurrentJob(nullptr);
		}
		ReleasePieces(Local);
		CopyMessage(*Result, "Collision generation was cancelled.");
		return ZM_COACD_CANCELLED;
	}
	catch (const std::exception& Error)
	{
		if (bInstalled)
		{
			zm_coacd::SetCurrentJob(nullptr);
		}
		ReleasePieces(Local);
		// Carries the texts of FailInput and FailOutput, and also covers standard exceptions such
		// as a failed allocation.
		CopyMessage(*Result, Error.what());
		return ZM_COACD_FAILURE;
	}
	catch (...)
	{
		// Catches exceptions of any other type, which must not cross the C boundary either.
		if (bInstalled)
		{
			zm_coacd::SetCurrentJob(nullptr);
		}
		ReleasePieces(Local);
		CopyMessage(*Result, "Unknown CoACD failure.");
		return ZM_COACD_FAILURE;
	}
}

// The same run without parallel options, so it uses a concurrency of 1.
extern "C" int ZM_CoACD_RunV2(const ZM_CoACD_Mesh* Mesh, const ZM_CoACD_Settings* Settings, const ZM_CoACD_Callbacks* Callbacks, ZM_CoACD_Result* Result)
{
	return ZM_CoACD_RunV3(Mesh, Settings, Callbacks, nullptr, Result);
}

// Pieces must be released here and not by the caller's own allocator, since this library allocated
// them with new[]. A null result is ignored.
extern "C" void ZM_CoACD_Free(ZM_CoACD_Result* Result)
{
	if (Result == nullptr)
	{
		return;
	}
	ReleasePieces(*Result);
}
