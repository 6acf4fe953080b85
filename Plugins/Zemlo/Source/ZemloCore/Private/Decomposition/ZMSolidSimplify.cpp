/*
 * Thins a closed triangle mesh by merging one end of an edge into the other, cheapest first, while
 * the added-up squared distance to the original face planes stays within a limit. The simplifier
 * first checks that the triangles round every used vertex form one closed ring, then gives each
 * vertex the planes of its triangles and queues its edges in a heap. Each popped candidate is
 * checked again against the current mesh before it is applied, and the surviving vertex then
 * queues its edges anew. Survivors never move, so the result uses a subset of the input's
 * vertices. A run that fails, is cancelled or finds nothing to merge returns false and leaves the
 * output as it was.
 */
#include "Decomposition/ZMSolidSimplify.h"

#include "Decomposition/ZMDecomposition.h"

namespace
{
	// A triangle's shape as 4 sqrt(3) area over its summed squared sides: 1 when equilateral, 0 when flat.
	constexpr double SliverQuality = 0.1;

	// The least cosine between a triangle's facing before and after a collapse moves one corner.
	constexpr double MinFacingCosine = 0.5;

	// Counted in popped candidates, refused ones included, so a long run of refusals still notices
	// a cancel.
	constexpr int32 CancelPollEvery = 1024;

	/** The summed squared distances to a set of planes, as a symmetric 4x4 form. */
	struct FQuadric
	{
		double A[6] = {0, 0, 0, 0, 0, 0}; // xx xy xz yy yz zz
		double B[3] = {0, 0, 0};
		double C = 0.0;

		// Expands (N·P + Offset)² into its coefficients, so Normal must have unit length for the
		// result to be a squared distance. For the plane z = 2, Normal is (0, 0, 1) and Offset is
		// -2, which gives A[5] = 1, B[2] = -2 and C = 4; at z = 5 Evaluate returns 25 - 20 + 4 =
		// 9, the square of the distance 3.
		static FQuadric OfPlane(const FVector& Normal, double Offset)
		{
			FQuadric Q;
			Q.A[0] = Normal.X * Normal.X;
			Q.A[1] = Normal.X * Normal.Y;
			Q.A[2] = Normal.X * Normal.Z;
			Q.A[3] = Normal.Y * Normal.Y;
			Q.A[4] = Normal.Y * Normal.Z;
			Q.A[5] = Normal.Z * Normal.Z;
			Q.B[0] = Normal.X * Offset;
			Q.B[1] = Normal.Y * Offset;
			Q.B[2] = Normal.Z * Offset;
			Q.C = Offset * Offset;
			return Q;
		}

		void operator+=(const FQuadric& Other)
		{
			for (int32 I = 0; I < 6; ++I)
			{
				A[I] += Other.A[I];
			}
			for (int32 I = 0; I < 3; ++I)
			{
				B[I] += Other.B[I];
			}
			C += Other.C;
		}

		double Evaluate(const FVector& P) const
		{
			const double Quadratic = A[0] * P.X * P.X + 2.0 * A[1] * P.X * P.Y + 2.0 * A[2] * P.X * P.Z + A[3] * P.Y * P.Y + 2.0 * A[4] * P.Y * P.Z + A[5] * P.Z * P.Z;
			// The exact sum cannot be negative, but rounding can take it just below zero for a
			// point lying on all its planes.
			return FMath::Max(0.0, Quadratic + 2.0 * (B[0] * P.X + B[1] * P.Y + B[2] * P.Z) + C);
		}
	};

	/** One candidate collapse of From into To, with the vertices' versions when it was judged. */
	struct FCollapse
	{
		double Error = 0.0;
		int32 From = INDEX_NONE;
		int32 To = INDEX_NONE;
		uint32 FromVersion = 0;
		uint32 ToVersion = 0;
	};

	// Puts the smallest error on top of the heap. Ties fall back to the vertex indices, so the
	// order of collapses does not depend on how the heap happens to be laid out.
	struct FCollapseOrder
	{
		bool operator()(const FCollapse& L, const FCollapse& R) const
		{
			if (L.Error != R.Error)
			{
				return L.Error < R.Error;
			}
			return L.From != R.From ? L.From < R.From : L.To < R.To;
		}
	};

	// An equilateral triangle of side 1 has squares 3 and twice its area √3/2, giving 2√3 · √3/2 /
	// 3 = 1. Three coincident corners give 0 rather than a division by zero.
	double Quality(const FVector& A, const FVector& B, const FVector& C)
	{
		const double Squares = (B - A).SizeSquared() + (C - B).SizeSquared() + (A - C).SizeSquared();
		const double TwiceArea = FVector::CrossProduct(B - A, C - A).Size();
		return Squares > 0.0 ? 2.0 * FMath::Sqrt(3.0) * TwiceArea / Squares : 0.0;
	}

	class FSimplifier
	{
	public:
		// Errors are sums of squared distances, so the limit is squared too. It bounds the sum,
		// not each plane: with MaxError 0.1 the limit is 0.01, and two planes 0.08 away add up to
		// 0.0128 and are refused.
		FSimplifier(const FZMMeshData& InSolid, double MaxError) : Solid(InSolid), Limit(MaxError * MaxError) {}

		bool Run(const FZMCancelToken& Cancel, FZMMeshData& Out);

	private:
		bool BuildFans();
		void Ring(int32 Vertex, TArray<int32>& Out) const;
		void Push(int32 Vertex);
		bool CanCollapse(int32 From, int32 To) const;
		void Collapse(int32 From, int32 To);
		void Emit(FZMMeshData& Out) const;

		// Held by reference and read again by Emit, so the input must stay unchanged until Run
		// returns.
		const FZMMeshData& Solid;
		const double Limit;
		FVector Centre = FVector::ZeroVector;
		TArray<FVector> Points;
		TArray<FIntVector> Triangles;
		TArray<bool> TriangleAlive;
		// The live triangles round each vertex; Collapse keeps this in step with Triangles, and an
		// entry is empty once its vertex has been merged away.
		TArray<TArray<int32>> Fans;
		TArray<FQuadric> Quadrics;
		// Raised whenever a vertex takes part in a collapse, which makes the candidates queued for
		// it earlier stale.
		TArray<uint32> Versions;
		// Set for corners of triangles without area and for vertices already merged away; a locked
		// vertex can be neither end of a collapse.
		TArray<bool> Locked;
		TArray<FCollapse> Heap;
		int32 AliveTriangles = 0;
	};

	// Every vertex's triangles in one closed fan; a vertex whose triangles make two fans, or an edge
	// without its twin, leaves the solid as it is.
	bool FSimplifier::BuildFans()
	{
		Fans.SetNum(Points.Num());
		for (int32 T = 0; T < Triangles.Num(); ++T)
		{
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				Fans[Triangles[T][Corner]].Add(T);
			}
		}
		// For the vertex in hand, maps the corner after it in each triangle to the corner after
		// that, so following the map walks round the vertex.
		TMap<int32, int32> Next;
		for (int32 V = 0; V < Points.Num(); ++V)
		{
			if (Fans[V].IsEmpty())
			{
				continue;
			}
			Next.Reset();
			int32 Start = INDEX_NONE;
			for (const int32 T : Fans[V])
			{
				const FIntVector& Tri = Triangles[T];
				const int32 Corner = Tri[0] == V ? 0 : (Tri[1] == V ? 1 : 2);
				const int32 After = Tri[(Corner + 1) % 3];
				// Two triangles leave this vertex along the same directed edge. A triangle that
				// names one vertex twice also ends here, as it was filed twice in that vertex's
				// fan.
				if (Next.Contains(After))
				{
					return false;
				}
				Next.Add(After, Tri[(Corner + 2) % 3]);
				Start = Start == INDEX_NONE ? After : Start;
			}
			int32 At = Start;
			int32 Steps = 0;
			do
			{
				const int32* Found = Next.Find(At);
				if (!Found)
				{
					return false;
				}
				At = *Found;
				// The step bound ends a walk that falls into a loop not containing Start. Two
				// separate rings of three triangles return to Start after 3 steps with 6 in the
				// fan, so the check below refuses them.
				++Steps;
			} while (At != Start && Steps <= Fans[V].Num());
			if (At != Start || Steps != Fans[V].Num() || Steps < 3)
			{
				return false;
			}
		}
		return true;
	}

	void FSimplifier::Ring(int32 Vertex, TArray<int32>& Out) const
	{
		Out.Reset();
		for (const int32 T : Fans[Vertex])
		{
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const int32 Other = Triangles[T][Corner];
				if (Other != Vertex)
				{
					Out.AddUnique(Other);
				}
			}
		}
	}

	// Queues the edges round Vertex. An edge gives the same candidate from whichever end it is
	// pushed, since a tie in error keeps the lower index.
	void FSimplifier::Push(int32 Vertex)
	{
		TArray<int32> Neighbours;
		Ring(Vertex, Neighbours);
		for (const int32 Other : Neighbours)
		{
			FQuadric Joined = Quadrics[Vertex];
			Joined += Quadrics[Other];
			// Each way keeps one end where the closing put it; the cheaper way is the candidate.
			const double IntoOther = Joined.Evaluate(Points[Other]);
			const double IntoThis = Joined.Evaluate(Points[Vertex]);
			const bool bIntoOther = IntoOther < IntoThis || (IntoOther == IntoThis && Other < Vertex);
			FCollapse Candidate;
			Candidate.From = bIntoOther ? Vertex : Other;
			Candidate.To = bIntoOther ? Other : Vertex;
			Candidate.Error = FMath::Min(IntoOther, IntoThis);
			if (Candidate.Error > Limit || Locked[Candidate.From] || Locked[Candidate.To])
			{
				continue;
			}
			Candidate.FromVersion = Versions[Candidate.From];
			Candidate.ToVersion = Versions[Candidate.To];
			Heap.HeapPush(Candidate, FCollapseOrder());
		}
	}

	// Judges the mesh as it stands now, so it must run just before Collapse: neighbouring
	// collapses change the answer without touching the versions of From and To.
	bool FSimplifier::CanCollapse(int32 From, int32 To) const
	{
		// The two triangles on the edge go; their far corners must be the only vertices both ends
		// share, or the surface would pinch, and every vertex must keep at least three neighbours.
		int32 Apexes[2] = {INDEX_NONE, INDEX_NONE};
		int32 ApexCount = 0;
		for (const int32 T : Fans[From])
		{
			const FIntVector& Tri = Triangles[T];
			if (Tri[0] == To || Tri[1] == To || Tri[2] == To)
			{
				if (ApexCount == 2)
				{
					return false;
				}
				Apexes[ApexCount++] = Tri[0] != From && Tri[0] != To ? Tri[0] : (Tri[1] != From && Tri[1] != To ? Tri[1] : Tri[2]);
			}
		}
		if (ApexCount != 2)
		{
			return false;
		}
		TArray<int32> FromRing;
		TArray<int32> ToRing;
		Ring(From, FromRing);
		Ring(To, ToRing);
		int32 Shared = 0;
		for (const int32 V : FromRing)
		{
			if (ToRing.Contains(V))
			{
				if (V != Apexes[0] && V != Apexes[1])
				{
					return false;
				}
				++Shared;
			}
		}
		// Each ring holds the other end, and the two apexes are counted twice, hence the 4. Rings
		// of 3 and 4 leave the merged vertex 3 neighbours and pass; 3 and 3, as on a tetrahedron,
		// leave 2 and are refused.
		if (Shared != 2 || FromRing.Num() + ToRing.Num() - 4 < 3)
		{
			return false;
		}
		for (const int32 Apex : Apexes)
		{
			// Each apex loses one of its triangles, so it needs at least four beforehand to keep
			// three.
			if (Fans[Apex].Num() <= 3)
			{
				return false;
			}
		}
		// The triangles that keep From's place move one corner: none may turn over or become a sliver.
		const FVector& Target = Points[To];
		for (const int32 T : Fans[From])
		{
			const FIntVector& Tri = Triangles[T];
			if (Tri[0] == To || Tri[1] == To || Tri[2] == To)
			{
				continue;
			}
			FVector Before[3] = {Points[Tri[0]], Points[Tri[1]], Points[Tri[2]]};
			FVector After[3] = {Before[0], Before[1], Before[2]};
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				if (Tri[Corner] == From)
				{
					After[Corner] = Target;
				}
			}
			const FVector OldFacing = FVector::CrossProduct(Before[1] - Before[0], Before[2] - Before[0]);
			const FVector NewFacing = FVector::CrossProduct(After[1] - After[0], After[2] - After[0]);
			const double Sizes = OldFacing.Size() * NewFacing.Size();
			// A cosine of 0.5 allows a turn of up to 60 degrees, measured from the triangle as it
			// is now, not as it was in the input. The negated test also refuses a zero area or a
			// NaN.
			if (!(Sizes > 0.0) || FVector::DotProduct(OldFacing, NewFacing) < MinFacingCosine * Sizes)
			{
				return false;
			}
			const double NewQuality = Quality(After[0], After[1], After[2]);
			// A poor shape is refused only if it is worse than before: going from 0.3 to 0.08
			// fails, while 0.04 to 0.07 passes.
			if (NewQuality < SliverQuality && NewQuality < Quality(Before[0], Before[1], Before[2]))
			{
				return false;
			}
		}
		return true;
	}

	// Needs a pair CanCollapse has just accepted. Corners are replaced in place, which keeps each
	// triangle's winding and its index into the input's arrays.
	void FSimplifier::Collapse(int32 From, int32 To)
	{
		for (const int32 T : Fans[From])
		{
			FIntVector& Tri = Triangles[T];
			if (Tri[0] == To || Tri[1] == To || Tri[2] == To)
			{
				TriangleAlive[T] = false;
				--AliveTriangles;
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					// From's own list is being walked here, so it is left alone and emptied after
					// the loop.
					if (Tri[Corner] != From)
					{
						Fans[Tri[Corner]].RemoveSingle(T);
					}
				}
				continue;
			}
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				if (Tri[Corner] == From)
				{
					Tri[Corner] = To;
				}
			}
			Fans[To].Add(T);
		}
		Fans[From].Empty();
		// To now answers for the planes of both, so error builds up over successive collapses
		// instead of starting again from the thinned surface.
		Quadrics[To] += Quadrics[From];
		++Versions[From];
		++Versions[To];
		Locked[From] = true;
	}

	void FSimplifier::Emit(FZMMeshData& Out) const
	{
		Out = FZMMeshData();
		TArray<int32> NewIndex;
		NewIndex.Init(INDEX_NONE, Points.Num());
		for (int32 T = 0; T < Triangles.Num(); ++T)
		{
			if (!TriangleAlive[T])
			{
				continue;
			}
			FIntVector Tri;
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				int32& Index = NewIndex[Triangles[T][Corner]];
				if (Index == INDEX_NONE)
				{
					// Copied from the input rather than from the centred points, so surviving
					// coordinates are exactly the original ones.
					Index = Out.Vertices.Add(Solid.Vertices[Triangles[T][Corner]]);
					if (!Solid.SourceVertexIds.IsEmpty())
					{
						Out.SourceVertexIds.Add(Solid.SourceVertexIds[Triangles[T][Corner]]);
					}
				}
				Tri[Corner] = Index;
			}
			Out.Triangles.Add(Tri);
			// T still indexes the input because triangles are marked dead, never removed. Each
			// attribute array must be empty or hold one entry per input triangle.
			const auto Follow = [T](const TArray<int32>& From, TArray<int32>& To)
			{
				if (!From.IsEmpty())
				{
					To.Add(From[T]);
				}
			};
			Follow(Solid.MaterialIds, Out.MaterialIds);
			Follow(Solid.GroupIds, Out.GroupIds);
			Follow(Solid.UVIslandIds, Out.UVIslandIds);
			Follow(Solid.SourceTriangleIds, Out.SourceTriangleIds);
		}
	}

	bool FSimplifier::Run(const FZMCancelToken& Cancel, FZMMeshData& Out)
	{
		const FBox Bounds(Solid.Vertices);
		if (!Bounds.IsValid || Solid.Triangles.Num() < 8)
		{
			return false;
		}
		// Planes about the box's centre keep the forms' sums well away from rounding at any placement.
		Centre = Bounds.GetCenter();
		Points.Reserve(Solid.Vertices.Num());
		for (const FVector& V : Solid.Vertices)
		{
			Points.Add(V - Centre);
		}
		Triangles = Solid.Triangles;
		TriangleAlive.Init(true, Triangles.Num());
		AliveTriangles = Triangles.Num();
		if (!BuildFans())
		{
			return false;
		}
		Quadrics.SetNum(Points.Num());
		Versions.Init(0, Points.Num());
		Locked.Init(false, Points.Num());
		for (const FIntVector& Tri : Triangles)
		{
			const FVector Facing = FVector::CrossProduct(Points[Tri[1]] - Points[Tri[0]], Points[Tri[2]] - Points[Tri[0]]);
			const double Size = Facing.Size();
			if (!(Size > 0.0))
			{
				// A triangle without a facing pins its corners: no plane says where they may go.
				Locked[Tri[0]] = Locked[Tri[1]] = Locked[Tri[2]] = true;
				continue;
			}
			const FVector Normal = Facing / Size;
			// With this offset, N·P + Offset is the signed distance from the plane. Every triangle
			// counts equally, whatever its area.
			const FQuadric Plane = FQuadric::OfPlane(Normal, -FVector::DotProduct(Normal, Points[Tri[0]]));
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				Quadrics[Tri[Corner]] += Plane;
			}
		}
		// Each edge is queued from both ends; once one copy has been applied, the other is dropped
		// when popped.
		for (int32 V = 0; V < Points.Num(); ++V)
		{
			if (!Fans[V].IsEmpty())
			{
				Push(V);
			}
		}

		int32 Collapsed = 0;
		int32 Popped = 0;
		while (!Heap.IsEmpty())
		{
			if (++Popped % CancelPollEvery == 0 && Cancel.IsCancelled())
			{
				return false;
			}
			FCollapse Candidate;
			Heap.HeapPop(Candidate, FCollapseOrder(), EAllowShrinking::No);
			// The error depends only on the two ends' planes and fixed positions, so matching
			// versions prove it current. A refused candidate is dropped, and its edge is queued
			// afresh only when one of its ends takes in another vertex.
			if (Locked[Candidate.From] || Locked[Candidate.To] || Versions[Candidate.From] != Candidate.FromVersion ||
				Versions[Candidate.To] != Candidate.ToVersion || !CanCollapse(Candidate.From, Candidate.To))
			{
				continue;
			}
			Collapse(Candidate.From, Candidate.To);
			++Collapsed;
			Push(Candidate.To);
		}
		// Catches a cancel that came after the last poll in the loop.
		if (Collapsed == 0 || Cancel.IsCancelled())
		{
			return false;
		}
		Emit(Out);
		return true;
	}
}

bool ZMSolidSimplify::Simplify(const FZMMeshData& Solid, double MaxError, const FZMCancelToken& Cancel, FZMMeshData& OutSolid)
{
	// Written as a negation so that NaN is refused along with zero and negative limits.
	if (!(MaxError > 0.0))
	{
		return false;
	}
	FSimplifier Simplifier(Solid, MaxError);
	// Built apart from OutSolid because Emit clears its target while still reading Solid; this
	// lets a caller pass the same mesh for both.
	FZMMeshData Simplified;
	if (!Simplifier.Run(Cancel, Simplified))
	{
		return false;
	}
	OutSolid = MoveTemp(Simplified);
	return true;
}
