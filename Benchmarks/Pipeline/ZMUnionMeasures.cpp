// Union-boundary and source-coverage measures of a shape set (see ZMUnionMeasures.h).

#include "ZMUnionMeasures.h"

#include "ZMMeshMeasures.h"

#include "Geometry/ZMMeshQuery.h"
#include "QA/ZMShapeQuery.h"

#include <algorithm>
#include <vector>

namespace ZMBench
{
	namespace
	{
		// Samples over the whole union boundary, shared among the shapes by surface area.
		constexpr double UnionSamples = 60000.0;
		constexpr int32 MinSamplesPerShape = 64;
		// Area-weighted samples of the source, on top of its vertices.
		constexpr size_t SourceSamples = 20000;
		constexpr uint64_t SourceSeed = 2;

		// Triangulated shapes are measured by their triangles; the others fall back to the closed
		// formula for their type, and an unlisted type gives 0.
		double SurfaceArea(const FZMShapeQuery& Query)
		{
			const FZMShape& Shape = Query.GetShape();
			if (!Query.GetTriangles().IsEmpty())
			{
				double Area = 0.0;
				const TArray<FVector>& P = Query.GetPoints();
				for (const UE::Geometry::FIndex3i& T : Query.GetTriangles())
				{
					// In Unreal ^ is the cross product of two vectors, and half its length is the
					// triangle's area.
					Area += 0.5 * ((P[T.B] - P[T.A]) ^ (P[T.C] - P[T.A])).Size();
				}
				return Area;
			}
			const double R = Shape.Radius;
			switch (Shape.Type)
			{
			case EZMHullType::Box:
			{
				const FVector& D = Shape.Dimensions;
				// Dimensions are full side lengths: 2 x 3 x 4 gives 2 * (6 + 12 + 8) = 52.
				return 2.0 * (D.X * D.Y + D.Y * D.Z + D.Z * D.X);
			}
			case EZMHullType::Sphere:
				return 4.0 * UE_DOUBLE_PI * R * R;
			case EZMHullType::Capsule:
				// Length is the straight part without the two caps: radius 1 and length 2 give 4
				// pi + 4 pi.
				return 4.0 * UE_DOUBLE_PI * R * R + 2.0 * UE_DOUBLE_PI * R * Shape.Length;
			default:
				return 0.0;
			}
		}

		double MaxOf(const std::vector<double>& Values)
		{
			// max_element of an empty range returns end(), which must not be read.
			return Values.empty() ? 0.0 : *std::max_element(Values.begin(), Values.end());
		}
	}

	FUnionMeasures MeasureUnion(const FZMMeshData& Source, const TArray<FZMShape>& Shapes, double CrackShare)
	{
		FUnionMeasures Out;
		FZMMeshQuery Tree;
		FString Error;
		if (Source.Vertices.IsEmpty() || !Tree.Build(Source, Error))
		{
			// The figures stay NAN, so an unmeasured source cannot pass for a perfect 0.
			return Out;
		}
		FBox Bounds(ForceInit);
		for (const FVector& V : Source.Vertices)
		{
			Bounds += V;
		}
		Out.HalfSide = 0.5 * Bounds.GetSize().GetMax();
		const double Margin = CrackShare * Out.HalfSide;

		std::vector<FZMShapeQuery> Queries;
		std::vector<FBox> Reach;
		std::vector<double> Areas;
		for (const FZMShape& Shape : Shapes)
		{
			FZMShapeQuery Query;
			if (!Query.Build(Shape, Error))
			{
				continue;
			}
			// Queries, Reach and Areas share one index, so a refused shape must enter none of
			// them. The area is read before Query is moved away.
			Reach.push_back(Query.GetBounds().ExpandBy(Margin));
			Areas.push_back(SurfaceArea(Query));
			Queries.push_back(std::move(Query));
		}

		// Union boundary: each shape's samples that no other shape holds, to the source surface.
		double TotalArea = 0.0;
		for (const double A : Areas)
		{
			TotalArea += A;
		}
		struct FSample
		{
			FVector Point;
			size_t Shape;
		};
		std::vector<FSample> Boundary;
		for (size_t S = 0; S < Queries.size(); ++S)
		{
			// Areas of 3 and 1 get 45000 and 15000 samples; a tiny shape still gets 64.
			const int32 Count = TotalArea > 0.0 ? FMath::Max(MinSamplesPerShape, int32(UnionSamples * Areas[S] / TotalArea)) : MinSamplesPerShape;
			TArray<FVector> Points;
			Queries[S].SampleSurface(Count, Points, nullptr);
			for (const FVector& P : Points)
			{
				Boundary.push_back({P, S});
			}
		}
		// Samples covered by another shape keep this 0 and cannot raise the maximum.
		std::vector<double> BoundaryDistance(Boundary.size(), 0.0);
		ParallelMeasure(Boundary.size(), [&](size_t I)
			{
		    const FVector& P = Boundary[I].Point;
		    for (size_t S = 0; S < Queries.size(); ++S)
		    {
			    // The sample's own shape is skipped, since it would cover all its own samples. The
			    // grown box is a cheap test before the exact one.
			    if (S != Boundary[I].Shape && Reach[S].IsInsideOrOn(P) && Queries[S].IsWithin(P, Margin))
			    {
				    return;
			    }
		    }
		    FVector Nearest;
		    int32 Triangle = -1;
		    BoundaryDistance[I] = Tree.NearestPoint(P, Nearest, Triangle); });
		Out.BoundaryMax = MaxOf(BoundaryDistance);

		// Source surface: every vertex and area-weighted samples, to the nearest shape.
		FMesh Flat;
		for (const FVector& V : Source.Vertices)
		{
			Flat.Points.push_back({V.X, V.Y, V.Z});
		}
		for (const FIntVector& T : Source.Triangles)
		{
			Flat.Triangles.push_back({T.X, T.Y, T.Z});
		}
		std::vector<FVec> Samples = SampleSurface(Flat.Points, Flat.Triangles, SourceSamples, SourceSeed);
		Samples.insert(Samples.end(), Flat.Points.begin(), Flat.Points.end());
		std::vector<double> MissDistance(Samples.size(), 0.0);
		ParallelMeasure(Samples.size(), [&](size_t I)
			{
		    const FVector P(Samples[I][0], Samples[I][1], Samples[I][2]);
		    // With no usable shape this stays infinite, and so does MissMax, while BoundaryMax is
		    // 0.
		    double Best = INFINITY;
		    for (size_t S = 0; S < Queries.size() && Best > 0.0; ++S)
		    {
			    // The box is never farther than the shape inside it, so a box no nearer than Best
			    // can be skipped. Negative distances mean inside and count as 0, which ends the
			    // loop.
			    if (Queries[S].GetBounds().ComputeSquaredDistanceToPoint(P) < Best * Best)
			    {
				    Best = FMath::Min(Best, FMath::Max(0.0, Queries[S].SignedDistance(P)));
			    }
		    }
		    MissDistance[I] = Best; });
		Out.MissMax = MaxOf(MissDistance);
		return Out;
	}
}
