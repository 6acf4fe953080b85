#include "Geometry/ZMMeshPreprocessor.h"

#include "Geometry/ZMMeshPreprocessorInternal.h"

namespace
{
	const TCHAR* const GeometryError = TEXT("Mesh cleanup requires geometry and valid tolerances.");
	const TCHAR* const LengthError = TEXT("Mesh source-map or attribute length mismatch.");
	const TCHAR* const RangeError = TEXT("Mesh coordinate range is invalid for the requested weld tolerance.");
	const TCHAR* const IndexError = TEXT("Triangle has an invalid vertex index.");
	const TCHAR* const EmptyError = TEXT("Mesh cleanup removed every triangle.");
	const TCHAR* const BranchError = TEXT("Boundary branches at a non-manifold vertex.");
	const TCHAR* const LoopError = TEXT("Boundary is not a simple loop within the configured edge limit.");
	const TCHAR* const CapError = TEXT("Only simple planar boundary loops can be capped automatically.");

	using ZMMeshPreprocessorDetail::FIncidence;
	using ZMMeshPreprocessorDetail::FilterTriangles;
	using ZMMeshPreprocessorDetail::InspectForCleanup;
	using ZMMeshPreprocessorDetail::SplitFans;
	using ZMMeshPreprocessorDetail::WeldVertices;

	// The message of the first input check that fails, or nullptr when the input can be cleaned.
	const TCHAR* CheckInput(const FZMMeshData& InMesh, const FZMMeshPreprocessSettings& Settings)
	{
		const int32 InVertexCount = InMesh.Vertices.Num();
		const int32 InTriangleCount = InMesh.Triangles.Num();
		const double Tolerance = Settings.WeldTolerance;
		if (InVertexCount == 0 || InTriangleCount == 0 || !FMath::IsFinite(Tolerance) || Tolerance < 0.0 || !FMath::IsFinite(Settings.MinTriangleArea) || Settings.MinTriangleArea < 0.0 || Settings.MaxCapLoopEdges < 3)
		{
			return GeometryError;
		}
		auto LengthOk = [](int32 Length, int32 Expected)
		{ return Length == 0 || Length == Expected; };
		if (!LengthOk(InMesh.MaterialIds.Num(), InTriangleCount) || !LengthOk(InMesh.GroupIds.Num(), InTriangleCount) || !LengthOk(InMesh.UVIslandIds.Num(), InTriangleCount) || !LengthOk(InMesh.SourceTriangleIds.Num(), InTriangleCount) || !LengthOk(InMesh.SourceVertexIds.Num(), InVertexCount))
		{
			return LengthError;
		}
		return nullptr;
	}

	// Boundary successor of each vertex along the direction of the edge's only triangle;
	// indexed by vertex, INDEX_NONE where a vertex starts no boundary edge. Boundary edges are
	// taken in order of their use, which is the order in which a scan of all edges meets them.
	// Counts every boundary edge met in OpenBoundaryEdges; false where two leave one vertex.
	bool LinkBoundary(const FZMMeshData& Work, const TArray<uint8>& BoundaryEdges, TArray<int32>& Successor, int32& SuccessorCount, int32& OpenBoundaryEdges)
	{
		Successor.Init(INDEX_NONE, Work.Vertices.Num());
		SuccessorCount = 0;
		const uint8* Boundary = BoundaryEdges.GetData();
		for (int32 Slot = 0; Slot < BoundaryEdges.Num(); ++Slot)
		{
			if (!Boundary[Slot])
			{
				continue;
			}
			const FIntVector& Tri = Work.Triangles[Slot / 3];
			const int32 Corner = Slot % 3;
			const int32 From = Tri[Corner];
			const int32 To = Tri[Corner == 2 ? 0 : Corner + 1];
			++OpenBoundaryEdges;
			if (Successor[From] != INDEX_NONE)
			{
				return false;
			}
			Successor[From] = To;
			++SuccessorCount;
		}
		return true;
	}

	// Follows the boundary loops from their lowest unvisited vertex and caps each one; the message
	// of the first loop that is not simple, too long or cannot be capped, or nullptr.
	const TCHAR* CapBoundaryLoops(FZMMeshData& Work, TArray<int32>& Successor, int32 SuccessorCount, double PlaneTolerance, int32 MaxCapLoopEdges, int32& CapTriangles)
	{
		int32 NextKey = 0;
		TArray<int32> Loop;
		while (SuccessorCount > 0)
		{
			while (Successor[NextKey] == INDEX_NONE)
			{
				++NextKey;
			}
			const int32 Start = NextKey;
			int32 V = Start;
			Loop.Reset();
			for (;;)
			{
				if (Successor[V] == INDEX_NONE || Loop.Num() >= MaxCapLoopEdges)
				{
					return LoopError;
				}
				Loop.Add(V);
				const int32 Next = Successor[V];
				Successor[V] = INDEX_NONE;
				--SuccessorCount;
				V = Next;
				if (Next == Start)
				{
					break;
				}
			}
			if (Loop.Num() < 3 || !ZMMeshRepair::CapLoop(Work, Loop, PlaneTolerance, CapTriangles))
			{
				return CapError;
			}
		}
		return nullptr;
	}
}

bool FZMMeshPreprocessor::Process(const FZMMeshData& InMesh, FZMMeshData& OutMesh, FZMMeshPreprocessReport& OutReport, const FZMMeshPreprocessSettings& Settings)
{
	OutReport.WeldedVertices = 0;
	OutReport.RemovedTriangles = 0;
	OutReport.CapTriangles = 0;
	OutReport.OpenBoundaryEdges = 0;
	OutReport.SplitVertices = 0;
	OutReport.Warnings.Reset();
	OutReport.Error.Reset();

	if (const TCHAR* InputError = CheckInput(InMesh, Settings))
	{
		OutReport.Error = InputError;
		return false;
	}
	const double Tolerance = Settings.WeldTolerance;

	FZMMeshData Work;
	{
		TArray<int32> Remap;
		if (!WeldVertices(InMesh, Tolerance, Work, Remap, OutReport.WeldedVertices))
		{
			OutReport.Error = RangeError;
			return false;
		}
		if (!FilterTriangles(InMesh, Remap, Settings.MinTriangleArea, Work, OutReport.RemovedTriangles))
		{
			OutReport.Error = IndexError;
			return false;
		}
	}

	if (Work.Triangles.Num() == 0)
	{
		OutReport.Error = EmptyError;
		return false;
	}

	if (Settings.bRepairTopology)
	{
		FIncidence Incidence;
		OutReport.SplitVertices = SplitFans(Work, Incidence);

		// One flag per corner slot 3 t + k, set where the edge from corner k to k + 1 is used once.
		TArray<uint8> BoundaryEdges;
		if (!InspectForCleanup(Work, Incidence, OutReport.SplitVertices == 0, &BoundaryEdges, OutReport.Error))
		{
			return false;
		}

		TArray<int32> Successor;
		int32 SuccessorCount = 0;
		if (!LinkBoundary(Work, BoundaryEdges, Successor, SuccessorCount, OutReport.OpenBoundaryEdges))
		{
			OutReport.Error = BranchError;
			return false;
		}

		if (!Settings.bCapBoundaryLoops)
		{
			if (OutReport.OpenBoundaryEdges >= 1)
			{
				OutReport.Warnings.Add(FString::Printf(TEXT("Mesh has %d open boundary edges; closed-volume decomposition may require hole filling."), OutReport.OpenBoundaryEdges));
			}
		}
		else
		{
			const double PlaneTolerance = FMath::Max(4.0 * Tolerance, 1e-6);
			if (const TCHAR* LoopFailure = CapBoundaryLoops(Work, Successor, SuccessorCount, PlaneTolerance, Settings.MaxCapLoopEdges, OutReport.CapTriangles))
			{
				OutReport.Error = LoopFailure;
				return false;
			}
			// Without boundary loops nothing was capped, and the mesh just passed the same inspection.
			if (OutReport.OpenBoundaryEdges > 0 && !InspectForCleanup(Work, Incidence, false, nullptr, OutReport.Error))
			{
				return false;
			}
		}
	}

	if (!Work.Validate(OutReport.Error))
	{
		return false;
	}
	OutMesh = MoveTemp(Work);
	return true;
}
