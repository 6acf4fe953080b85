/*
 * Scores how closely a set of collision shapes follows a mesh. Evaluate prepares one query per
 * shape, then measures mesh vertices against the shapes, tests pairs for overlap, and measures the
 * exposed shape surface back against the mesh. The passes share the query array, so a shape is
 * known by the same index throughout. A failure or cancellation returns at once with whatever was
 * gathered so far, so Error and bCancelled have to be read before the numbers. The remaining
 * functions answer single questions about one or two shapes and build their own queries.
 */
#include "QA/ZMQuality.h"

#include "Geometry/ZMMeshQuery.h"

namespace
{
	constexpr double LargestFinite = 1.7976931348623157e308;
	// Compared with squared lengths, so it stands for a length of 1e-12.
	constexpr double ContainmentEpsilon = 1e-24;
	constexpr int32 MaxGjkIterations = 64;

	// Simplex of the overlap search; the newest point is last.
	struct FZMSimplex
	{
		// Four places are enough: UpdateTetrahedron either ends the search or cuts the simplex to
		// three points or fewer, so there is room for the next Add.
		FVector Points[4];
		int32 Num = 0;

		void Add(const FVector& P) { Points[Num++] = P; }
		void Set(const FVector& A)
		{
			Points[0] = A;
			Num = 1;
		}
		void Set(const FVector& A, const FVector& B)
		{
			Points[0] = A;
			Points[1] = B;
			Num = 2;
		}
		void Set(const FVector& A, const FVector& B, const FVector& C)
		{
			Points[0] = A;
			Points[1] = B;
			Points[2] = C;
			Num = 3;
		}
	};

	// A search direction this short means the origin lies on the current simplex, which the
	// callers treat as contact.
	FORCEINLINE bool IsTiny(const FVector& D)
	{
		return D.SizeSquared() < ContainmentEpsilon;
	}

	// A is the newest point. When the origin lies on B's side of A, the double cross product gives
	// the part of AO perpendicular to the segment: A = (1, 1, 0) and B = (-1, 1, 0) give (0, -4,
	// 0), straight towards the origin. Otherwise B cannot help and only A is kept.
	bool UpdateLine(FZMSimplex& Simplex, FVector& Direction)
	{
		const FVector B = Simplex.Points[0];
		const FVector A = Simplex.Points[1];
		const FVector AO = -A;
		const FVector AB = B - A;
		if ((AB | AO) > 0.0)
		{
			Direction = (AB ^ AO) ^ AB;
		}
		else
		{
			Simplex.Set(A);
			Direction = AO;
		}
		return IsTiny(Direction);
	}

	bool UpdateTriangle(FZMSimplex& Simplex, FVector& Direction)
	{
		const FVector C = Simplex.Points[0];
		const FVector B = Simplex.Points[1];
		const FVector A = Simplex.Points[2];
		const FVector AO = -A;
		const FVector AB = B - A;
		const FVector AC = C - A;
		const FVector N = AB ^ AC;
		// N ^ AC lies in the triangle's plane and points out across edge AC, away from B, so a
		// positive product puts the origin beyond that edge. AB ^ N below does the same for edge
		// AB.
		if (((N ^ AC) | AO) > 0.0)
		{
			if ((AC | AO) > 0.0)
			{
				Simplex.Set(C, A);
				Direction = (AC ^ AO) ^ AC;
				return IsTiny(Direction);
			}
			// The origin is beyond AC but behind A along it, so edge AB is tried; UpdateLine falls
			// back to A alone if that fails too.
			Simplex.Set(B, A);
			return UpdateLine(Simplex, Direction);
		}
		if (((AB ^ N) | AO) > 0.0)
		{
			Simplex.Set(B, A);
			return UpdateLine(Simplex, Direction);
		}
		if ((N | AO) > 0.0)
		{
			Direction = N;
		}
		else
		{
			// Swapping B and C reverses the winding, so the normal of the stored triangle agrees
			// with the new search direction.
			Simplex.Set(B, C, A);
			Direction = -N;
		}
		return IsTiny(Direction);
	}

	bool UpdateTetrahedron(FZMSimplex& Simplex, FVector& Direction)
	{
		const FVector D = Simplex.Points[0];
		const FVector C = Simplex.Points[1];
		const FVector B = Simplex.Points[2];
		const FVector A = Simplex.Points[3];
		const FVector AO = -A;
		const FVector AB = B - A;
		const FVector AC = C - A;
		const FVector AD = D - A;

		// Each face normal is turned away from the vertex the face leaves out.
		auto FaceNormal = [&A](const FVector& Edge1, const FVector& Edge2, const FVector& Opposite)
		{
			FVector N = Edge1 ^ Edge2;
			if ((N | (Opposite - A)) > 0.0)
			{
				N = -N;
			}
			return N;
		};

		// Only the three faces that meet at the newest point A are tested. A was found by
		// searching from the opposite face towards the origin, so the origin is not beyond that
		// one. If it is outside none of the three, the tetrahedron encloses it.
		if ((FaceNormal(AB, AC, D) | AO) > 0.0)
		{
			Simplex.Set(C, B, A);
			return UpdateTriangle(Simplex, Direction);
		}
		if ((FaceNormal(AC, AD, B) | AO) > 0.0)
		{
			Simplex.Set(D, C, A);
			return UpdateTriangle(Simplex, Direction);
		}
		if ((FaceNormal(AD, AB, C) | AO) > 0.0)
		{
			Simplex.Set(B, D, A);
			return UpdateTriangle(Simplex, Direction);
		}
		return true;
	}

	// True means that the simplex holds the origin and the shapes overlap. Otherwise the simplex
	// is reduced to the part facing the origin and Direction is set for the next support point.
	bool UpdateSimplex(FZMSimplex& Simplex, FVector& Direction)
	{
		switch (Simplex.Num)
		{
		case 1:
			Direction = -Simplex.Points[0];
			return IsTiny(Direction);
		case 2:
			return UpdateLine(Simplex, Direction);
		case 3:
			return UpdateTriangle(Simplex, Direction);
		default:
			return UpdateTetrahedron(Simplex, Direction);
		}
	}

	// GJK on A grown by a ball of radius Tolerance against B.
	bool OverlapQueries(const FZMShapeQuery& A, const FZMShapeQuery& B, double Tolerance)
	{
		// Only A's box grows, since the tolerance is applied once to the pair. Boxes that just
		// touch go on to the full test.
		const FBox BoundsA = A.GetBounds().ExpandBy(Tolerance);
		const FBox BoundsB = B.GetBounds();
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			if (BoundsA.Min[Axis] > BoundsB.Max[Axis] || BoundsB.Min[Axis] > BoundsA.Max[Axis])
			{
				return false;
			}
		}

		FVector Direction = BoundsA.GetCenter() - BoundsB.GetCenter();
		// Coinciding centres give no usable direction, so an arbitrary axis starts the search.
		if (Direction.IsNearlyZero(UE_KINDA_SMALL_NUMBER))
		{
			Direction = FVector(1.0, 0.0, 0.0);
		}

		// Farthest point of A minus B along D, pushed out by the ball. Along X, with A from 0 to 1
		// and B from 1.5 to 2.5, a tolerance of 1 gives the range -3.5 to 0.5, which holds 0 and
		// means overlap; a tolerance of 0.2 ends at -0.3 and means none.
		auto SupportOfDifference = [&A, &B, Tolerance](const FVector& D)
		{ return A.Support(D) - B.Support(-D) + D.GetSafeNormal() * Tolerance; };

		FZMSimplex Simplex;
		Simplex.Set(SupportOfDifference(Direction));
		Direction = -Simplex.Points[0];

		for (int32 Iteration = 0; Iteration < MaxGjkIterations; ++Iteration)
		{
			if (IsTiny(Direction))
			{
				return true;
			}
			const FVector W = SupportOfDifference(Direction);
			// Even the farthest point in this direction falls short of the origin, so a separating
			// plane exists.
			if ((W | Direction) < 0.0)
			{
				return false;
			}
			// A support point seen before means that the search has stopped making progress;
			// adding it again would only make the simplex degenerate.
			for (int32 Index = 0; Index < Simplex.Num; ++Index)
			{
				if (Simplex.Points[Index].Equals(W, 1e-12))
				{
					return false;
				}
			}
			Simplex.Add(W);
			if (UpdateSimplex(Simplex, Direction))
			{
				return true;
			}
		}
		// A search that has not settled within the iteration limit is reported as no overlap.
		return false;
	}

	// A convex shape with 32 vertices costs 1 + 0.125 * 32 = 5; types other than convex and
	// cylinder cost 1 whatever their vertex count.
	double ShapeCost(const FZMShape& Shape)
	{
		if (Shape.Type == EZMHullType::Convex || Shape.Type == EZMHullType::Cylinder)
		{
			return 1.0 + 0.125 * double(Shape.Vertices.Num());
		}
		return 1.0;
	}

	// Needed near 90 degrees, where CosSlope is almost 0 and a normal of negligible length could
	// pass the slope test. Negating the comparisons makes an all-NaN normal count as zero as well.
	bool IsZeroNormal(const FVector& N)
	{
		const double Threshold = double(UE_KINDA_SMALL_NUMBER);
		return !(FMath::Abs(N.X) > Threshold || FMath::Abs(N.Y) > Threshold || FMath::Abs(N.Z) > Threshold);
	}
}

FZMQualityResult FZMQuality::Evaluate(const FZMMeshData& Mesh, const TArray<FZMShape>& Shapes, const FZMQualitySettings& Settings)
{
	FZMQualityResult Result;
	// Fills in the cancelled state itself, so a caller only has to return Result.
	auto Cancelled = [&Settings, &Result]()
	{
		if (Settings.ShouldCancel && Settings.ShouldCancel())
		{
			Result.bCancelled = true;
			Result.Error = TEXT("Cancelled");
			return true;
		}
		return false;
	};

	if (Cancelled())
	{
		return Result;
	}
	if (!Mesh.Validate(Result.Error))
	{
		return Result;
	}
	if (Shapes.IsEmpty() || Settings.SamplesPerShape <= 0 || !FMath::IsFinite(Settings.SlopeDegrees) || !FMath::IsFinite(Settings.OverlapTolerance) || Settings.OverlapTolerance < 0.0)
	{
		Result.Error = TEXT("QA requires collision shapes and valid sampling settings.");
		return Result;
	}

	const int32 NumShapes = Shapes.Num();
	TArray<FZMShapeQuery> Queries;
	Queries.Reserve(NumShapes);
	for (const FZMShape& Shape : Shapes)
	{
		if (Cancelled())
		{
			return Result;
		}
		FZMShapeQuery Query;
		if (!Query.Build(Shape, Result.Error))
		{
			return Result;
		}
		Result.ShapeVolumes.Add(Query.Volume());
		const double Cost = ShapeCost(Shape);
		Result.ShapeCosts.Add(Cost);
		Result.TotalCost += Cost;
		Queries.Add(MoveTemp(Query));
	}

	double VertexSum = 0.0;
	Result.VertexDistances.Reserve(Mesh.Vertices.Num());
	for (const FVector& Vertex : Mesh.Vertices)
	{
		if (Cancelled())
		{
			return Result;
		}
		// The smallest signed distance is the distance to the union of the shapes. Distances of 3
		// and -2 give -2: the vertex is covered, adds 2 to the error sum, and does not count as
		// lying outside.
		double Distance = LargestFinite;
		for (const FZMShapeQuery& Query : Queries)
		{
			Distance = FMath::Min(Distance, Query.SignedDistance(Vertex));
		}
		Result.VertexDistances.Add(Distance);
		const double Magnitude = FMath::Abs(Distance);
		VertexSum += Magnitude;
		Result.MaxVertexDistance = FMath::Max(Result.MaxVertexDistance, Magnitude);
		Result.MaxVertexOutside = FMath::Max(Result.MaxVertexOutside, Distance);
	}

	if (Settings.bCheckOverlaps)
	{
		for (int32 I = 0; I < NumShapes; ++I)
		{
			// Starting at I + 1 tests each pair once and stores the lower index first; four shapes
			// take six tests.
			for (int32 J = I + 1; J < NumShapes; ++J)
			{
				if (Cancelled())
				{
					return Result;
				}
				if (OverlapQueries(Queries[I], Queries[J], Settings.OverlapTolerance))
				{
					Result.OverlappingPairs.Add(TPair<int32, int32>(I, J));
				}
			}
		}
	}

	// Left unbuilt when mesh distance is not wanted; the only later use is behind the same
	// setting.
	FZMMeshQuery MeshQuery;
	if (Settings.bMeasureMeshDistance && !MeshQuery.Build(Mesh, Result.Error))
	{
		return Result;
	}

	const double CosSlope = FMath::Cos(FMath::Clamp(Settings.SlopeDegrees, 0.0, 90.0) * 0.017453292519943295);

	double SampleSum = 0.0;
	int32 SampleCount = 0;
	TArray<FVector> Samples;
	TArray<FVector> Normals;
	for (int32 I = 0; I < NumShapes; ++I)
	{
		if (Cancelled())
		{
			return Result;
		}
		const FZMShapeQuery& Query = Queries[I];
		Query.SampleSurface(Settings.SamplesPerShape, Samples, &Normals);
		const FBox Bounds = Query.GetBounds();
		// A nudge along the normal tells samples buried in a neighbour from samples on a shared face.
		// It scales with the largest full side of the bounds.
		const double Epsilon = FMath::Clamp(Bounds.GetSize().GetMax() * 1e-7, 1e-7, 0.001);
		// For a largest side of 200, Epsilon is 2e-5 and the threshold -5e-6. A sample on a face
		// shared with a neighbour is at distance 0, but its nudged copy is about 2e-5 inside, so
		// it is hidden. On flush outer faces the nudge leads out of both shapes and the sample
		// stays visible.
		const double HiddenThreshold = -0.25 * Epsilon;

		for (int32 S = 0; S < Samples.Num(); ++S)
		{
			if (Cancelled())
			{
				return Result;
			}
			const FVector& P = Samples[S];
			const FVector& N = Normals[S];
			const FVector Nudged = P + N * Epsilon;
			bool bHidden = false;
			for (int32 K = 0; K < NumShapes && !bHidden; ++K)
			{
				if (K != I)
				{
					bHidden = Queries[K].SignedDistance(P) < HiddenThreshold || Queries[K].SignedDistance(Nudged) < HiddenThreshold;
				}
			}
			if (bHidden)
			{
				continue;
			}

			// Reached only by exposed samples, so floor faces buried in another shape yield no
			// walkable points.
			if (N.Z >= CosSlope && !IsZeroNormal(N))
			{
				Result.WalkablePoints.Add(P);
				Result.WalkableNormals.Add(N);
			}

			if (Settings.bMeasureMeshDistance)
			{
				FVector Nearest;
				int32 Triangle = -1;
				const double Distance = MeshQuery.NearestPoint(P, Nearest, Triangle);
				SampleSum += Distance;
				++SampleCount;
				Result.MaxSampleDistance = FMath::Max(Result.MaxSampleDistance, Distance);
			}
		}
	}

	Result.MaxError = FMath::Max(Result.MaxVertexDistance, Result.MaxSampleDistance);
	Result.MeanError = VertexSum / double(Mesh.Vertices.Num());
	if (SampleCount > 0)
	{
		// Both directions weigh the same however many points each has: a vertex mean of 1 and a
		// sample mean of 3 give 2. With no measured samples the vertex mean stands alone.
		Result.MeanError = (SampleSum / double(SampleCount) + Result.MeanError) * 0.5;
	}
	return Result;
}

// A shape that cannot be prepared yields 0, which the caller cannot tell from a real volume of 0.
double FZMQuality::ShapeVolume(const FZMShape& Shape)
{
	FZMShapeQuery Query;
	FString Error;
	return Query.Build(Shape, Error) ? Query.Volume() : 0.0;
}

void FZMQuality::SampleSurface(const FZMShape& Shape, int32 Count, TArray<FVector>& OutPoints, TArray<FVector>* OutNormals)
{
	FZMShapeQuery Query;
	FString Error;
	if (!Query.Build(Shape, Error))
	{
		// Clears the caller's arrays so that points from an earlier call are not taken for this
		// shape's.
		OutPoints.Reset();
		if (OutNormals)
		{
			OutNormals->Reset();
		}
		return;
	}
	Query.SampleSurface(Count, OutPoints, OutNormals);
}

// Parts of To that lie far from From go unnoticed, so a two-sided measure needs a second call with
// the shapes swapped. A failed preparation returns the largest finite value, which ranks behind
// any real error.
double FZMQuality::OneWaySurfaceError(const FZMShape& From, const FZMShape& To, int32 Samples)
{
	FZMShapeQuery FromQuery;
	FZMShapeQuery ToQuery;
	FString Error;
	if (!FromQuery.Build(From, Error) || !ToQuery.Build(To, Error))
	{
		return LargestFinite;
	}
	TArray<FVector> Points;
	FromQuery.SampleSurface(Samples, Points, nullptr);
	double Largest = 0.0;
	for (const FVector& P : Points)
	{
		Largest = FMath::Max(Largest, FMath::Abs(ToQuery.SignedDistance(P)));
	}
	return Largest;
}
