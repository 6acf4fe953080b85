#include "Geometry/ZMMeshQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
	constexpr double Largest = 1.7976931348623157e308;

	FZMMeshData MakeUVSphere(int32 Rings, int32 Segments, double Radius)
	{
		FZMMeshData Mesh;
		Mesh.Vertices.Add(FVector(0.0, 0.0, Radius));
		for (int32 Ring = 1; Ring < Rings; ++Ring)
		{
			const double Phi = UE_DOUBLE_PI * double(Ring) / double(Rings);
			for (int32 Segment = 0; Segment < Segments; ++Segment)
			{
				const double Theta = 2.0 * UE_DOUBLE_PI * double(Segment) / double(Segments);
				Mesh.Vertices.Add(FVector(Radius * FMath::Sin(Phi) * FMath::Cos(Theta), Radius * FMath::Sin(Phi) * FMath::Sin(Theta), Radius * FMath::Cos(Phi)));
			}
		}
		const int32 South = Mesh.Vertices.Add(FVector(0.0, 0.0, -Radius));
		auto RingVertex = [Segments](int32 Ring, int32 Segment)
		{ return 1 + (Ring - 1) * Segments + (Segment % Segments); };
		for (int32 Segment = 0; Segment < Segments; ++Segment)
		{
			Mesh.Triangles.Add(FIntVector(0, RingVertex(1, Segment), RingVertex(1, Segment + 1)));
			for (int32 Ring = 1; Ring + 1 < Rings; ++Ring)
			{
				Mesh.Triangles.Add(FIntVector(RingVertex(Ring, Segment), RingVertex(Ring + 1, Segment), RingVertex(Ring + 1, Segment + 1)));
				Mesh.Triangles.Add(FIntVector(RingVertex(Ring, Segment), RingVertex(Ring + 1, Segment + 1), RingVertex(Ring, Segment + 1)));
			}
			Mesh.Triangles.Add(FIntVector(RingVertex(Rings - 1, Segment), South, RingVertex(Rings - 1, Segment + 1)));
		}
		return Mesh;
	}

	// A coplanar grid in z = 0 (many equal split keys), its exact duplicate, slivers,
	// zero-area triangles (collinear corners and coincident corner positions) and a few
	// random triangles around it.
	FZMMeshData MakeAwkwardSoup()
	{
		FZMMeshData Mesh;
		const int32 Side = 6;
		for (int32 Y = 0; Y <= Side; ++Y)
		{
			for (int32 X = 0; X <= Side; ++X)
			{
				Mesh.Vertices.Add(FVector(double(X), double(Y), 0.0));
			}
		}
		auto GridVertex = [Side](int32 X, int32 Y)
		{ return Y * (Side + 1) + X; };
		for (int32 Y = 0; Y < Side; ++Y)
		{
			for (int32 X = 0; X < Side; ++X)
			{
				Mesh.Triangles.Add(FIntVector(GridVertex(X, Y), GridVertex(X + 1, Y), GridVertex(X + 1, Y + 1)));
				Mesh.Triangles.Add(FIntVector(GridVertex(X, Y), GridVertex(X + 1, Y + 1), GridVertex(X, Y + 1)));
			}
		}
		// Coincident copies of the first row, so equal-distance ties are common.
		for (int32 X = 0; X < Side; ++X)
		{
			Mesh.Triangles.Add(FIntVector(GridVertex(X, 0), GridVertex(X + 1, 0), GridVertex(X + 1, 1)));
		}
		std::mt19937_64 Random(7);
		std::uniform_real_distribution<double> Coordinate(-2.0, 8.0);
		auto RandomPoint = [&]()
		{ return FVector(Coordinate(Random), Coordinate(Random), Coordinate(Random) * 0.5); };
		for (int32 Index = 0; Index < 20; ++Index)
		{
			const FVector A = RandomPoint();
			const FVector B = RandomPoint();
			const FVector C = RandomPoint();
			const int32 First = Mesh.Vertices.Num();
			Mesh.Vertices.Add(A);
			Mesh.Vertices.Add(B);
			switch (Index % 4)
			{
			case 0: // collinear
				Mesh.Vertices.Add(A + (B - A) * 0.3);
				break;
			case 1: // two corners at one position
				Mesh.Vertices.Add(A);
				break;
			case 2: // sliver
				Mesh.Vertices.Add(A + (B - A) * 0.5 + FVector(0.0, 0.0, 1e-9));
				break;
			default:
				Mesh.Vertices.Add(C);
				break;
			}
			Mesh.Triangles.Add(FIntVector(First, First + 1, First + 2));
		}
		// All three corners at one position.
		const FVector Point(3.5, 2.5, 1.0);
		const int32 First = Mesh.Vertices.Num();
		Mesh.Vertices.Add(Point);
		Mesh.Vertices.Add(Point);
		Mesh.Vertices.Add(Point);
		Mesh.Triangles.Add(FIntVector(First, First + 1, First + 2));
		return Mesh;
	}

	FVector Corner(const FZMMeshData& Mesh, int32 Triangle, int32 CornerIndex)
	{
		return Mesh.Vertices[Mesh.Triangles[Triangle][CornerIndex]];
	}

	double BruteNearest(const FZMMeshData& Mesh, const FVector& P)
	{
		double Best = Largest;
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			const FVector Q = FZMMeshQuery::ClosestPointOnTriangle(P, Corner(Mesh, T, 0), Corner(Mesh, T, 1), Corner(Mesh, T, 2));
			Best = FMath::Min(Best, FVector::DistSquared(P, Q));
		}
		return FMath::Sqrt(Best);
	}

	// Moller-Trumbore over every triangle; the lowest index wins equal distances.
	bool BruteRaycast(const FZMMeshData& Mesh, const FVector& Origin, const FVector& Direction, double MaxDistance, double& OutDistance, int32& OutTriangle)
	{
		const FVector Dir = Direction.GetSafeNormal();
		OutTriangle = -1;
		OutDistance = MaxDistance;
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			const FVector A = Corner(Mesh, T, 0);
			const FVector E1 = Corner(Mesh, T, 1) - A;
			const FVector E2 = Corner(Mesh, T, 2) - A;
			const FVector P = Dir ^ E2;
			const double Det = E1 | P;
			if (FMath::Abs(Det) <= 1e-14)
			{
				continue;
			}
			const FVector S = Origin - A;
			const double U = (S | P) / Det;
			const FVector Q = S ^ E1;
			const double V = (Dir | Q) / Det;
			const double Distance = (E2 | Q) / Det;
			if (U < 0.0 || U > 1.0 || V < 0.0 || U + V > 1.0 || Distance < 0.0)
			{
				continue;
			}
			if (Distance < OutDistance || (Distance == OutDistance && OutTriangle < 0))
			{
				OutDistance = Distance;
				OutTriangle = T;
			}
		}
		return OutTriangle >= 0;
	}

	FZMMeshData MakeStrip(int32 Count)
	{
		// Count unit triangles side by side along X.
		FZMMeshData Mesh;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const int32 First = Mesh.Vertices.Num();
			Mesh.Vertices.Add(FVector(double(Index), 0.0, 0.0));
			Mesh.Vertices.Add(FVector(double(Index) + 1.0, 0.0, 0.0));
			Mesh.Vertices.Add(FVector(double(Index), 1.0, 0.0));
			Mesh.Triangles.Add(FIntVector(First, First + 1, First + 2));
		}
		return Mesh;
	}

	void CheckTreeInvariants(const FZMMeshQuery& Query, int32 NumTriangles)
	{
		const TArray<FZMMeshQuery::FNode>& Nodes = Query.GetNodes();
		ASSERT_FALSE(Nodes.IsEmpty());
		EXPECT_EQ(Nodes[0].First, 0);
		EXPECT_EQ(Nodes[0].Count, NumTriangles);

		TArray<int32> Sorted = Query.GetTriangleOrder();
		Sorted.Sort();
		for (int32 Index = 0; Index < NumTriangles; ++Index)
		{
			ASSERT_EQ(Sorted[Index], Index);
		}

		// Pre-order numbering: walking left-first from the root visits 0, 1, 2, ...
		int32 Expected = 0;
		TArray<int32> Stack = {0};
		while (!Stack.IsEmpty())
		{
			const int32 NodeIndex = Stack.Pop();
			ASSERT_EQ(NodeIndex, Expected++);
			const FZMMeshQuery::FNode& Node = Nodes[NodeIndex];
			EXPECT_TRUE(Node.Bounds.IsValid);
			for (int32 Position = Node.First; Position < Node.First + Node.Count; ++Position)
			{
				for (int32 CornerIndex = 0; CornerIndex < 3; ++CornerIndex)
				{
					const FVector& P = Query.GetVertices()[Query.GetTriangles()[Query.GetTriangleOrder()[Position]][CornerIndex]];
					EXPECT_TRUE(Node.Bounds.IsInsideOrOn(P));
				}
			}
			if (Node.Count <= FZMMeshQuery::MaxLeafTriangles)
			{
				EXPECT_EQ(Node.Left, -1);
				EXPECT_EQ(Node.Right, -1);
				continue;
			}
			ASSERT_GE(Node.Left, 0);
			ASSERT_GE(Node.Right, 0);
			EXPECT_EQ(Nodes[Node.Left].First, Node.First);
			EXPECT_EQ(Nodes[Node.Left].Count, Node.Count / 2);
			EXPECT_EQ(Nodes[Node.Right].First, Node.First + Node.Count / 2);
			EXPECT_EQ(Nodes[Node.Right].Count, Node.Count - Node.Count / 2);
			Stack.Push(Node.Right);
			Stack.Push(Node.Left);
		}
		EXPECT_EQ(Expected, Nodes.Num());
	}
}

TEST(ZMMeshQuery, BuildShapesTheTree)
{
	FString Error;
	{
		FZMMeshQuery Query;
		ASSERT_TRUE(Query.Build(MakeStrip(8), Error));
		ASSERT_EQ(Query.GetNodes().Num(), 1);
		EXPECT_EQ(Query.GetNodes()[0].Left, -1);
		EXPECT_EQ(Query.GetNodes()[0].Count, 8);
	}
	{
		FZMMeshQuery Query;
		ASSERT_TRUE(Query.Build(MakeStrip(9), Error));
		const TArray<FZMMeshQuery::FNode>& Nodes = Query.GetNodes();
		ASSERT_EQ(Nodes.Num(), 3);
		EXPECT_EQ(Nodes[0].Left, 1);
		EXPECT_EQ(Nodes[0].Right, 2);
		EXPECT_EQ(Nodes[1].Count, 4);
		EXPECT_EQ(Nodes[2].Count, 5);
		// The strip runs along X, so the median split keeps the triangles in index order.
		EXPECT_EQ(Query.GetTriangleOrder(), TArray<int32>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
		EXPECT_EQ(Nodes[0].Bounds.Min, FVector(0.0, 0.0, 0.0));
		EXPECT_EQ(Nodes[0].Bounds.Max, FVector(9.0, 1.0, 0.0));
	}
	for (const FZMMeshData& Mesh : {MakeUVSphere(12, 16, 3.0), MakeAwkwardSoup(), MakeStrip(100)})
	{
		FZMMeshQuery Query;
		ASSERT_TRUE(Query.Build(Mesh, Error));
		CheckTreeInvariants(Query, Mesh.Triangles.Num());
	}
}

namespace
{
	// The build rule written plainly: full sort of every run by corner sum, then index.
	void ReferenceOrder(const FZMMeshData& Mesh, TArray<int32>& Order, int32 First, int32 Count)
	{
		if (Count <= FZMMeshQuery::MaxLeafTriangles)
		{
			return;
		}
		FVector Min(Largest);
		FVector Max(-Largest);
		for (int32 Position = First; Position < First + Count; ++Position)
		{
			const FVector Centroid = (Corner(Mesh, Order[Position], 0) + Corner(Mesh, Order[Position], 1) + Corner(Mesh, Order[Position], 2)) * (1.0 / 3.0);
			Min = Min.ComponentMin(Centroid);
			Max = Max.ComponentMax(Centroid);
		}
		const FVector Extent = Max - Min;
		const int32 Axis = (Extent.X >= Extent.Y && Extent.X >= Extent.Z) ? 0 : (Extent.Y >= Extent.Z ? 1 : 2);
		auto Key = [&Mesh, Axis](int32 T)
		{ return (Corner(Mesh, T, 0)[Axis] + Corner(Mesh, T, 1)[Axis]) + Corner(Mesh, T, 2)[Axis]; };
		std::stable_sort(Order.GetData() + First, Order.GetData() + First + Count, [&Key](int32 L, int32 R)
			{ return Key(L) < Key(R) || (Key(L) == Key(R) && L < R); });
		ReferenceOrder(Mesh, Order, First, Count / 2);
		ReferenceOrder(Mesh, Order, First + Count / 2, Count - Count / 2);
	}
}

TEST(ZMMeshQuery, TriangleOrderMatchesFullSortReference)
{
	for (const FZMMeshData& Mesh : {MakeUVSphere(20, 31, 3.0), MakeAwkwardSoup(), MakeStrip(77)})
	{
		FZMMeshQuery Query;
		FString Error;
		ASSERT_TRUE(Query.Build(Mesh, Error));
		TArray<int32> Expected;
		for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
		{
			Expected.Add(Index);
		}
		ReferenceOrder(Mesh, Expected, 0, Expected.Num());
		EXPECT_EQ(Query.GetTriangleOrder(), Expected);
	}
}

TEST(ZMMeshQuery, EqualSplitKeysFollowTriangleIndex)
{
	// Reversed strip: higher indices lie at lower X. Every triangle is then duplicated
	// in reverse index order so equal keys must be ordered by index.
	FZMMeshData Mesh;
	const int32 Count = 12;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const double X = double(Count - 1 - Index);
		const int32 First = Mesh.Vertices.Num();
		Mesh.Vertices.Add(FVector(X, 0.0, 0.0));
		Mesh.Vertices.Add(FVector(X + 1.0, 0.0, 0.0));
		Mesh.Vertices.Add(FVector(X, 1.0, 0.0));
		Mesh.Triangles.Add(FIntVector(First, First + 1, First + 2));
	}
	for (int32 Index = Count - 1; Index >= 0; --Index)
	{
		Mesh.Triangles.Add(Mesh.Triangles[Index]);
	}
	FString Error;
	FZMMeshQuery First;
	FZMMeshQuery Second;
	ASSERT_TRUE(First.Build(Mesh, Error));
	ASSERT_TRUE(Second.Build(Mesh, Error));
	EXPECT_EQ(First.GetTriangleOrder(), Second.GetTriangleOrder());

	// Triangle i and its copy 2*Count-1-i share a key; the lower index comes first.
	const TArray<int32>& Order = First.GetTriangleOrder();
	TArray<int32> Expected;
	for (int32 Index = Count - 1; Index >= 0; --Index)
	{
		Expected.Add(Index);
		Expected.Add(2 * Count - 1 - Index);
	}
	EXPECT_EQ(Order, Expected);
}

TEST(ZMMeshQuery, InvalidMeshLeavesQueryEmpty)
{
	FZMMeshQuery Query;
	FString Error;
	ASSERT_TRUE(Query.Build(MakeStrip(3), Error));
	FZMMeshData Bad = MakeStrip(3);
	Bad.Triangles[1] = FIntVector(4, 4, 7);
	EXPECT_FALSE(Query.Build(Bad, Error));
	EXPECT_EQ(Error, FString(TEXT("Mesh contains invalid or repeated triangle vertex indices.")));
	EXPECT_TRUE(Query.IsEmpty());
	EXPECT_TRUE(Query.GetVertices().IsEmpty());
	EXPECT_TRUE(Query.GetTriangleOrder().IsEmpty());

	FVector Point(7.0, 7.0, 7.0);
	int32 Triangle = 5;
	EXPECT_EQ(Query.NearestPoint(FVector(0.0, 0.0, 0.0), Point, Triangle), Largest);
	EXPECT_EQ(Triangle, -1);
	EXPECT_EQ(Point, FVector(7.0, 7.0, 7.0));
	Triangle = 5;
	EXPECT_FALSE(Query.Raycast(FVector(0.5, 0.2, 1.0), FVector(0.0, 0.0, -1.0), Point, Triangle, 10.0));
	EXPECT_EQ(Triangle, -1);
	EXPECT_EQ(Point, FVector(7.0, 7.0, 7.0));

	FZMMeshQuery Never;
	EXPECT_EQ(Never.NearestPoint(FVector(0.0, 0.0, 0.0), Point, Triangle), Largest);
	EXPECT_EQ(Triangle, -1);
}

// The meshes that the hierarchy's queries are compared on against a loop over all triangles:
// a closed sphere, and a soup of coplanar, coincident, collinear and sliver triangles.
struct FBruteForceCase
{
	const char* Name;
	FZMMeshData Mesh;
	FVector Centre;
	double Spread;
};

TArray<FBruteForceCase> BruteForceCases()
{
	TArray<FBruteForceCase> Cases;
	Cases.Add({"sphere", MakeUVSphere(16, 24, 5.0), FVector(0.0, 0.0, 0.0), 9.0});
	Cases.Add({"soup", MakeAwkwardSoup(), FVector(3.0, 3.0, 0.0), 7.0});
	return Cases;
}

TEST(ZMMeshQuery, NearestPointMatchesBruteForce)
{
	const TArray<FBruteForceCase> Cases = BruteForceCases();
	std::mt19937_64 Random(12345);
	for (const FBruteForceCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FZMMeshQuery Query;
		FString Error;
		ASSERT_TRUE(Query.Build(Case.Mesh, Error));
		std::uniform_real_distribution<double> Offset(-Case.Spread, Case.Spread);
		for (int32 Index = 0; Index < 400; ++Index)
		{
			FVector P = Case.Centre + FVector(Offset(Random), Offset(Random), Offset(Random));
			if (Index % 10 == 0)
			{
				// Exactly on a vertex, where several triangles tie.
				P = Case.Mesh.Vertices[Index % Case.Mesh.Vertices.Num()];
			}
			FVector Nearest;
			int32 Triangle = -1;
			const double Distance = Query.NearestPoint(P, Nearest, Triangle);
			const double Expected = BruteNearest(Case.Mesh, P);
			ASSERT_EQ(Distance, Expected) << Index;
			ASSERT_TRUE(Case.Mesh.Triangles.IsValidIndex(Triangle));
			const FVector OnTriangle = FZMMeshQuery::ClosestPointOnTriangle(P, Corner(Case.Mesh, Triangle, 0), Corner(Case.Mesh, Triangle, 1), Corner(Case.Mesh, Triangle, 2));
			EXPECT_EQ(OnTriangle, Nearest);
			EXPECT_EQ(FMath::Sqrt(FVector::DistSquared(P, Nearest)), Distance);
		}
	}
}

TEST(ZMMeshQuery, RaycastMatchesBruteForce)
{
	const TArray<FBruteForceCase> Cases = BruteForceCases();
	std::mt19937_64 Random(99);
	for (const FBruteForceCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FZMMeshQuery Query;
		FString Error;
		ASSERT_TRUE(Query.Build(Case.Mesh, Error));
		std::uniform_real_distribution<double> Offset(-Case.Spread, Case.Spread);
		std::uniform_real_distribution<double> Reach(0.5, 20.0);
		int32 Hits = 0;
		for (int32 Index = 0; Index < 600; ++Index)
		{
			const FVector Origin = Case.Centre + FVector(Offset(Random), Offset(Random), Offset(Random));
			// Aim at a random point near the mesh, sometimes with a non-unit direction.
			const FVector Target = Case.Centre + FVector(Offset(Random), Offset(Random), Offset(Random)) * 0.5;
			FVector Direction = (Target - Origin) * ((Index % 3 == 0) ? 3.0 : 1.0);
			if (Index % 7 == 0)
			{
				Direction = FVector(0.0, 0.0, -1.0); // axis-parallel: exercises the slab test's parallel branch
			}
			const double MaxDistance = (Index % 5 == 0) ? Reach(Random) : 1e6;

			double ExpectedDistance = 0.0;
			int32 ExpectedTriangle = -1;
			const bool bExpected = BruteRaycast(Case.Mesh, Origin, Direction, MaxDistance, ExpectedDistance, ExpectedTriangle);

			FVector Hit(-1.0, -1.0, -1.0);
			int32 Triangle = 77;
			const bool bHit = Query.Raycast(Origin, Direction, Hit, Triangle, MaxDistance);
			ASSERT_EQ(bHit, bExpected) << Index;
			if (bHit)
			{
				++Hits;
				EXPECT_EQ(Triangle, ExpectedTriangle) << Index;
				const FVector ExpectedHit = Origin + Direction.GetSafeNormal() * ExpectedDistance;
				EXPECT_EQ(Hit, ExpectedHit) << Index;
			}
			else
			{
				EXPECT_EQ(Triangle, -1);
				EXPECT_EQ(Hit, FVector(-1.0, -1.0, -1.0));
			}
		}
		EXPECT_GT(Hits, 100);
	}
}

TEST(ZMMeshQuery, RaycastEdgeCases)
{
	// Two coincident unit triangles at z = 0 (indices 0 and 1), one more at z = -2.
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0),
		FVector(0.0, 0.0, -2.0), FVector(1.0, 0.0, -2.0), FVector(0.0, 1.0, -2.0)};
	Mesh.Triangles = {FIntVector(3, 4, 5), FIntVector(0, 1, 2), FIntVector(0, 2, 1)};
	FZMMeshQuery Query;
	FString Error;
	ASSERT_TRUE(Query.Build(Mesh, Error));

	FVector Hit;
	int32 Triangle = -1;
	const FVector Origin(0.25, 0.25, 3.0);

	// Coincident faces: the lower index wins; both windings are hit.
	ASSERT_TRUE(Query.Raycast(Origin, FVector(0.0, 0.0, -1.0), Hit, Triangle, 100.0));
	EXPECT_EQ(Triangle, 1);
	EXPECT_EQ(Hit, FVector(0.25, 0.25, 0.0));

	// A direction of length 2 measures the same true distance.
	ASSERT_TRUE(Query.Raycast(Origin, FVector(0.0, 0.0, -2.0), Hit, Triangle, 3.0));
	EXPECT_EQ(Triangle, 1);
	EXPECT_EQ(Hit, FVector(0.25, 0.25, 0.0));

	// A hit exactly at the largest distance counts; just short of it does not.
	EXPECT_TRUE(Query.Raycast(Origin, FVector(0.0, 0.0, -1.0), Hit, Triangle, 3.0));
	EXPECT_FALSE(Query.Raycast(Origin, FVector(0.0, 0.0, -1.0), Hit, Triangle, 2.999));
	EXPECT_EQ(Triangle, -1);

	// Distance 0 reports only a triangle through the origin; hits behind the origin are ignored.
	EXPECT_TRUE(Query.Raycast(FVector(0.25, 0.25, 0.0), FVector(0.0, 0.0, 1.0), Hit, Triangle, 0.0));
	EXPECT_EQ(Triangle, 1);
	EXPECT_FALSE(Query.Raycast(FVector(0.25, 0.25, 1.0), FVector(0.0, 0.0, -1.0), Hit, Triangle, 0.0));
	EXPECT_FALSE(Query.Raycast(Origin, FVector(0.0, 0.0, 1.0), Hit, Triangle, 100.0));

	// Invalid input.
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	EXPECT_FALSE(Query.Raycast(Origin, FVector(0.0, 0.0, 0.0), Hit, Triangle, 100.0));
	EXPECT_FALSE(Query.Raycast(Origin, FVector(0.0, 0.0, 1e-5), Hit, Triangle, 100.0));
	EXPECT_FALSE(Query.Raycast(Origin, FVector(0.0, NaN, -1.0), Hit, Triangle, 100.0));
	EXPECT_FALSE(Query.Raycast(Origin, FVector(0.0, 0.0, -1.0), Hit, Triangle, Inf));
	EXPECT_FALSE(Query.Raycast(Origin, FVector(0.0, 0.0, -1.0), Hit, Triangle, -1.0));
	EXPECT_FALSE(Query.Raycast(FVector(Inf, 0.0, 0.0), FVector(0.0, 0.0, -1.0), Hit, Triangle, 100.0));
	EXPECT_EQ(Triangle, -1);
}

TEST(ZMMeshQuery, RayInBoxFacePlaneEntersTheBox)
{
	// An upright triangle whose box has its lower face at z = 0; the ray runs in that plane.
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(5.0, -1.0, 0.0), FVector(5.0, 1.0, 0.0), FVector(5.0, 0.0, 2.0)};
	Mesh.Triangles = {FIntVector(0, 1, 2)};
	FZMMeshQuery Query;
	FString Error;
	ASSERT_TRUE(Query.Build(Mesh, Error));
	FVector Hit;
	int32 Triangle = -1;
	ASSERT_TRUE(Query.Raycast(FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), Hit, Triangle, 10.0));
	EXPECT_EQ(Triangle, 0);
	EXPECT_EQ(Hit, FVector(5.0, 0.0, 0.0));
}

TEST(ZMMeshQuery, ClosestPointOnTriangleRegions)
{
	const FVector A(0.0, 0.0, 0.0);
	const FVector B(4.0, 0.0, 0.0);
	const FVector C(0.0, 2.0, 0.0);
	struct FCase
	{
		FVector P;
		FVector Expected;
	};
	const FCase Cases[] = {
		{FVector(1.0, 0.5, 3.0), FVector(1.0, 0.5, 0.0)}, // over the face: projected onto the plane
		{FVector(-1.0, -1.0, 1.0), A},                    // corner regions
		{FVector(6.0, -1.0, 0.0), B},
		{FVector(-0.5, 3.0, -2.0), C},
		{FVector(2.0, -3.0, 1.0), FVector(2.0, 0.0, 0.0)}, // edge AB
		{FVector(-2.0, 1.0, 0.0), FVector(0.0, 1.0, 0.0)}, // edge CA
		{FVector(3.0, 2.0, 0.0), FVector(2.4, 0.8, 0.0)},  // edge BC: (3,2) projects to t = 0.4 along B->C
	};
	for (const FCase& Case : Cases)
	{
		const FVector Q = FZMMeshQuery::ClosestPointOnTriangle(Case.P, A, B, C);
		EXPECT_NEAR(Q.X, Case.Expected.X, 1e-12);
		EXPECT_NEAR(Q.Y, Case.Expected.Y, 1e-12);
		EXPECT_NEAR(Q.Z, Case.Expected.Z, 1e-12);
	}

	// Against dense sampling of the triangle: nothing on it is nearer than the answer.
	std::mt19937_64 Random(5);
	std::uniform_real_distribution<double> Offset(-5.0, 5.0);
	std::uniform_real_distribution<double> Unit(0.0, 1.0);
	for (int32 Index = 0; Index < 200; ++Index)
	{
		const FVector TA(Offset(Random), Offset(Random), Offset(Random));
		const FVector TB(Offset(Random), Offset(Random), Offset(Random));
		const FVector TC(Offset(Random), Offset(Random), Offset(Random));
		const FVector P(Offset(Random), Offset(Random), Offset(Random));
		const FVector Q = FZMMeshQuery::ClosestPointOnTriangle(P, TA, TB, TC);
		const double Distance = FVector::Dist(P, Q);
		for (int32 Sample = 0; Sample < 200; ++Sample)
		{
			double U = Unit(Random);
			double V = Unit(Random);
			if (U + V > 1.0)
			{
				U = 1.0 - U;
				V = 1.0 - V;
			}
			const FVector OnTriangle = TA + (TB - TA) * U + (TC - TA) * V;
			ASSERT_LE(Distance, FVector::Dist(P, OnTriangle) + 1e-9);
		}
	}
}

TEST(ZMMeshQuery, ClosestPointOnDegenerateTriangleUsesEdges)
{
	// Two equal corners: the triangle is the segment A..C.
	const FVector A(0.0, 0.0, 0.0);
	const FVector C(2.0, 0.0, 0.0);
	FVector Q = FZMMeshQuery::ClosestPointOnTriangle(FVector(1.5, 3.0, 0.0), A, A, C);
	EXPECT_EQ(Q, FVector(1.5, 0.0, 0.0));
	Q = FZMMeshQuery::ClosestPointOnTriangle(FVector(-4.0, 1.0, 1.0), A, C, C);
	EXPECT_EQ(Q, A);
	// Collinear corners spanning beyond the segment AB.
	Q = FZMMeshQuery::ClosestPointOnTriangle(FVector(5.0, 1.0, 0.0), A, FVector(1.0, 0.0, 0.0), FVector(6.0, 0.0, 0.0));
	EXPECT_EQ(Q, FVector(5.0, 0.0, 0.0));
	// A point triangle.
	Q = FZMMeshQuery::ClosestPointOnTriangle(FVector(5.0, 1.0, 0.0), C, C, C);
	EXPECT_EQ(Q, C);
}

TEST(ZMMeshQuery, TiesAcrossLeavesFollowTheWalk)
{
	// Sixteen unit triangles along X: triangles 0..7 form the left leaf, 8..15 the right.
	// Triangles 7 and 8 share the corner (8, 0, 0).
	const FZMMeshData Strip = MakeStrip(16);
	FZMMeshQuery Query;
	FString Error;
	ASSERT_TRUE(Query.Build(Strip, Error));
	ASSERT_EQ(Query.GetNodes().Num(), 3);

	// Equally near: both leaf boxes are 1 away, the right one is examined first and keeps the tie.
	FVector Nearest;
	int32 Triangle = -1;
	EXPECT_EQ(Query.NearestPoint(FVector(8.0, -1.0, 0.0), Nearest, Triangle), 1.0);
	EXPECT_EQ(Triangle, 8);
	EXPECT_EQ(Nearest, FVector(8.0, 0.0, 0.0));

	// A ray through the shared corner hits both at one distance; the lower index wins
	// although the right leaf is examined first.
	FVector Hit;
	ASSERT_TRUE(Query.Raycast(FVector(8.0, 0.0, 5.0), FVector(0.0, 0.0, -1.0), Hit, Triangle, 10.0));
	EXPECT_EQ(Triangle, 7);
	EXPECT_EQ(Hit, FVector(8.0, 0.0, 0.0));
}

TEST(ZMMeshQuery, RaysThroughSharedGridVerticesAndEdges)
{
	// Vertical rays through grid vertices and edge midpoints hit several triangles at one
	// distance; the answer must be the lowest index, as a loop over all triangles gives.
	const FZMMeshData Soup = MakeAwkwardSoup();
	FZMMeshQuery Query;
	FString Error;
	ASSERT_TRUE(Query.Build(Soup, Error));
	int32 Checked = 0;
	for (int32 Y = 0; Y <= 12; ++Y)
	{
		for (int32 X = 0; X <= 12; ++X)
		{
			const FVector Origin(X * 0.5, Y * 0.5, -20.0);
			double ExpectedDistance = 0.0;
			int32 ExpectedTriangle = -1;
			const bool bExpected = BruteRaycast(Soup, Origin, FVector(0.0, 0.0, 1.0), 100.0, ExpectedDistance, ExpectedTriangle);
			FVector Hit;
			int32 Triangle = -1;
			ASSERT_EQ(Query.Raycast(Origin, FVector(0.0, 0.0, 1.0), Hit, Triangle, 100.0), bExpected);
			EXPECT_EQ(Triangle, ExpectedTriangle) << X << " " << Y;
			Checked += bExpected ? 1 : 0;
		}
	}
	EXPECT_GT(Checked, 150);
}
