// Refinement of a marched solid towards the closed surface it was marched from. A march cuts
// edges and corners back by up to a cell; marching again at a finer cell fixes that but multiplies
// the triangles everywhere, and the backend pays for each. Splitting only the solid's edges that
// stray from the surface, and moving each new vertex onto it, keeps the coarse solid's topology
// (so a solid the backend accepted stays acceptable) and adds triangles only along the features.

#include "Decomposition/ZMPaintedRegion.h"

#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Decomposition/ZMSolidCheck.h"
#include "Geometry/ZMMeshQuery.h"

namespace ZMPaintedRegionDetail
{
	namespace
	{
		// Each round about halves what a chamfer cuts off; four take a cell's chamfer well below a fifth of it.
		constexpr int32 FollowRounds = 4;

		// Samples between split points may stray a little more than the points themselves.
		constexpr double SplitShare = 0.35;

		// A solid that would grow past this many times its triangles stops refining: the backend pays for each.
		constexpr int32 MaxGrowth = 4;

		// The least a moved child keeps of its parent's area, along the parent's normal.
		constexpr double MinChildShare = 0.01;

		// A new vertex moves only onto surface that faces about the solid's way there (within about
		// 70 degrees): a chamfer lies within 45 degrees of the faces it cuts, a fin's side does not.
		constexpr double MinFacing = 0.33;

		// Passes of taking moves back before every move is taken back.
		constexpr int32 SettlePasses = 8;

		uint64 EdgeKey(int32 A, int32 B) { return (uint64(uint32(FMath::Min(A, B))) << 32) | uint64(uint32(FMath::Max(A, B))); }

		/** The closed surface's nearest point to P and that triangle's outward normal (the closed patch faces inward). */
		FVector NearestOnSurface(const ZMPaintMesh::FTrees& Surface, const FZMMeshData& SurfaceMesh, const FVector& P, FVector& OutOutward)
		{
			double DistanceSquared = 0.0;
			const int32 Nearest = Surface.FindNearestTriangle(P, DistanceSquared);
			if (Nearest < 0 || Nearest >= SurfaceMesh.Triangles.Num())
			{
				OutOutward = FVector::ZeroVector;
				return P;
			}
			const FIntVector& Tri = SurfaceMesh.Triangles[Nearest];
			const FVector& A = SurfaceMesh.Vertices[Tri.X];
			const FVector& B = SurfaceMesh.Vertices[Tri.Y];
			const FVector& C = SurfaceMesh.Vertices[Tri.Z];
			OutOutward = -ZMPaintMesh::UnitNormal(A, B, C);
			return FZMMeshQuery::ClosestPointOnTriangle(P, A, B, C);
		}

		/** The area vector of a triangle with its corners at the given positions. */
		FVector AreaOf(const TArray<FVector>& At, const FIntVector& Tri) { return ZMPaintMesh::AreaVector(At[Tri.X], At[Tri.Y], At[Tri.Z]); }

		/** For every vertex, the triangles that use it. */
		TArray<TArray<int32>> TrianglesOfVertices(const FZMMeshData& Mesh)
		{
			TArray<TArray<int32>> Around;
			Around.SetNum(Mesh.Vertices.Num());
			for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
			{
				for (const int32 V : {Mesh.Triangles[T].X, Mesh.Triangles[T].Y, Mesh.Triangles[T].Z})
				{
					Around[V].Add(T);
				}
			}
			return Around;
		}

		/** Appends a triangle that inherits the attributes of Parent. */
		void AddChild(FZMMeshData& Mesh, int32 Parent, const FIntVector& Tri)
		{
			Mesh.Triangles.Add(Tri);
			for (TArray<int32>* Attribute : {&Mesh.MaterialIds, &Mesh.GroupIds, &Mesh.UVIslandIds, &Mesh.SourceTriangleIds})
			{
				if (!Attribute->IsEmpty())
				{
					Attribute->Add((*Attribute)[Parent]);
				}
			}
		}

		/** The triangle (a, b, c) with its marked edges' midpoints (INDEX_NONE when unmarked) as children, appended. */
		void SplitTriangle(FZMMeshData& Mesh, int32 Parent, const int32 Corner[3], const int32 Mid[3], TArray<int32>& OutChildren)
		{
			auto Add = [&](int32 A, int32 B, int32 C)
			{
				OutChildren.Add(Mesh.Triangles.Num());
				AddChild(Mesh, Parent, FIntVector(A, B, C));
			};
			int32 Marked = 0;
			for (int32 K = 0; K < 3; ++K)
			{
				Marked += Mid[K] != INDEX_NONE ? 1 : 0;
			}
			// Mid[k] lies on the edge from Corner[k] to Corner[k + 1].
			if (Marked == 3)
			{
				Add(Corner[0], Mid[0], Mid[2]);
				Add(Corner[1], Mid[1], Mid[0]);
				Add(Corner[2], Mid[2], Mid[1]);
				Add(Mid[0], Mid[1], Mid[2]);
				return;
			}
			for (int32 K = 0; K < 3; ++K)
			{
				const int32 A = Corner[K];
				const int32 B = Corner[(K + 1) % 3];
				const int32 C = Corner[(K + 2) % 3];
				const int32 AB = Mid[K];
				const int32 BC = Mid[(K + 1) % 3];
				const int32 CA = Mid[(K + 2) % 3];
				if (Marked == 1 && AB != INDEX_NONE)
				{
					Add(A, AB, C);
					Add(AB, B, C);
					return;
				}
				if (Marked == 2 && AB != INDEX_NONE && BC != INDEX_NONE && CA == INDEX_NONE)
				{
					Add(AB, B, BC);
					// The quad (A, AB, BC, C) by its shorter diagonal.
					if ((Mesh.Vertices[A] - Mesh.Vertices[BC]).SizeSquared() <= (Mesh.Vertices[AB] - Mesh.Vertices[C]).SizeSquared())
					{
						Add(A, AB, BC);
						Add(A, BC, C);
					}
					else
					{
						Add(A, AB, C);
						Add(AB, BC, C);
					}
					return;
				}
			}
		}

		/** Barycentric weights of a point of the triangle; the first corner's alone for a degenerate one. */
		FVector BarycentricOf(const FVector& P, const FVector& A, const FVector& B, const FVector& C)
		{
			const FVector Normal = FVector::CrossProduct(B - A, C - A);
			const double Twice = Normal.SizeSquared();
			if (!(Twice > 0.0))
			{
				return FVector(1.0, 0.0, 0.0);
			}
			const double U = (FVector::CrossProduct(C - B, P - B) | Normal) / Twice;
			const double V = (FVector::CrossProduct(A - C, P - C) | Normal) / Twice;
			return FVector(U, V, 1.0 - U - V);
		}

		/**
		 * Takes moves back until no triangle with a moved corner has flattened against its shape at
		 * home or meets a triangle it shares no corner with (the backend refuses a solid that meets
		 * itself). Every move taken back gives the marched solid, so this always ends there at worst.
		 */
		void SettleMoves(FZMMeshData& Solid, const TArray<FVector>& Home)
		{
			const int32 Count = Solid.Triangles.Num();
			auto IsMoved = [&](const FIntVector& Tri)
			{ return Solid.Vertices[Tri.X] != Home[Tri.X] || Solid.Vertices[Tri.Y] != Home[Tri.Y] || Solid.Vertices[Tri.Z] != Home[Tri.Z]; };
			auto BoxOf = [](const TArray<FVector>& At, const FIntVector& Tri)
			{ return FBox(At[Tri.X].ComponentMin(At[Tri.Y]).ComponentMin(At[Tri.Z]), At[Tri.X].ComponentMax(At[Tri.Y]).ComponentMax(At[Tri.Z])); };
			// A moved triangle is filed under its box at home too: taking moves back only brings it home.
			ZMSolidCheck::FTriangleGrid Grid(Solid);
			TArray<int32> Check;
			for (int32 T = 0; T < Count; ++T)
			{
				const FIntVector& Tri = Solid.Triangles[T];
				if (IsMoved(Tri))
				{
					Check.Add(T);
					Grid.Add(T, BoxOf(Home, Tri));
				}
			}
			// Needed only once a move goes back.
			TArray<TArray<int32>> TrianglesOfVertex;
			TArray<uint8> Queued;
			Queued.Init(0, Count);
			TArray<int32> Near;
			// Per triangle, for one pass: searched, flattened, and the lowest triangle found crossing it.
			TArray<uint8> Searched;
			TArray<uint8> Flattened;
			TArray<int32> FirstCross;
			Searched.Init(0, Count);
			Flattened.Init(0, Count);
			FirstCross.Init(INDEX_NONE, Count);
			TArray<int32> SearchedList;
			TArray<int32> Crossed;
			// Each pass looks only at the triangles the last one moved, or that had a moved corner at the start.
			for (int32 Pass = 0; Pass < SettlePasses && !Check.IsEmpty(); ++Pass)
			{
				// In the first pass every triangle lies where the grid filed it, so each finds every
				// triangle its box meets and a pair of moved triangles need be tested from one side only.
				const bool bBothSides = Pass == 0;
				for (const int32 T : Check)
				{
					const FIntVector& Tri = Solid.Triangles[T];
					if (!IsMoved(Tri))
					{
						continue;
					}
					Searched[T] = 1;
					SearchedList.Add(T);
					// A moved triangle may turn further than its parent's plane allowed, but not flatten.
					if (AreaOf(Solid.Vertices, Tri).SizeSquared() <= 1e-6 * AreaOf(Home, Tri).SizeSquared())
					{
						Flattened[T] = 1;
						// Its crossings still count for the triangles searched after it.
						if (!bBothSides)
						{
							continue;
						}
					}
					const FVector Corners[3] = {Solid.Vertices[Tri.X], Solid.Vertices[Tri.Y], Solid.Vertices[Tri.Z]};
					const FBox Box = BoxOf(Solid.Vertices, Tri);
					Grid.Candidates(Box, Near);
					for (const int32 O : Near)
					{
						if (bBothSides ? Searched[O] != 0 : (FirstCross[T] != INDEX_NONE && O > FirstCross[T]))
						{
							continue;
						}
						const FIntVector& Other = Solid.Triangles[O];
						bool bShares = false;
						for (const int32 V : {Other.X, Other.Y, Other.Z})
						{
							bShares = bShares || V == Tri.X || V == Tri.Y || V == Tri.Z;
						}
						if (bShares || !ZMSolidCheck::BoxesMeet(Box, BoxOf(Solid.Vertices, Other)))
						{
							continue;
						}
						const FVector OtherCorners[3] = {Solid.Vertices[Other.X], Solid.Vertices[Other.Y], Solid.Vertices[Other.Z]};
						// Only a clear crossing: moved faces lie on the surface's planes, and their contacts
						// there are ones the backend took in the marched solid too.
						if (ZMSolidCheck::TrianglesCross(Corners, OtherCorners, true))
						{
							// Later passes search from each side alone, as the grid may miss a partly moved triangle.
							const int32 Pairs[2][2] = {{T, O}, {O, T}};
							for (int32 Side = 0; Side < (bBothSides ? 2 : 1); ++Side)
							{
								const int32 Of = Pairs[Side][0];
								const int32 By = Pairs[Side][1];
								if (FirstCross[Of] == INDEX_NONE)
								{
									Crossed.Add(Of);
								}
								if (FirstCross[Of] == INDEX_NONE || By < FirstCross[Of])
								{
									FirstCross[Of] = By;
								}
							}
						}
					}
				}
				// The first crossing by index decides which moves go back, in the order checked.
				TArray<int32> Conflicts;
				for (const int32 T : Check)
				{
					if (Searched[T] == 0)
					{
						continue;
					}
					if (Flattened[T] != 0)
					{
						Conflicts.Add(T);
					}
					else if (FirstCross[T] != INDEX_NONE)
					{
						Conflicts.Add(FirstCross[T]);
						Conflicts.Add(T);
					}
				}
				for (const int32 T : SearchedList)
				{
					Searched[T] = 0;
					Flattened[T] = 0;
				}
				for (const int32 T : Crossed)
				{
					FirstCross[T] = INDEX_NONE;
				}
				SearchedList.Reset();
				Crossed.Reset();
				Check.Reset();
				if (!Conflicts.IsEmpty() && TrianglesOfVertex.IsEmpty())
				{
					TrianglesOfVertex = TrianglesOfVertices(Solid);
				}
				for (const int32 T : Conflicts)
				{
					const FIntVector& Tri = Solid.Triangles[T];
					for (const int32 V : {Tri.X, Tri.Y, Tri.Z})
					{
						if (Solid.Vertices[V] == Home[V])
						{
							continue;
						}
						Solid.Vertices[V] = Home[V];
						for (const int32 Around : TrianglesOfVertex[V])
						{
							if (Queued[Around] == 0)
							{
								Queued[Around] = 1;
								Check.Add(Around);
							}
						}
					}
				}
				for (const int32 T : Check)
				{
					Queued[T] = 0;
				}
			}
			if (!Check.IsEmpty())
			{
				Solid.Vertices = Home;
			}
		}

		/**
		 * Corners of the closed surface that the solid still cuts off (a cube's corner, where no
		 * midpoint reaches) become vertices of the solid: the nearest solid triangle is split at its
		 * point nearest the corner, which then moves onto the corner. Only corners with the closed
		 * surface's inside behind them count, so a fin's tip (a sheet with no inside) never pulls the
		 * solid out; only corners within MaxMove, so nothing the march left out is pulled in.
		 */
		int32 InsertCutCorners(FZMMeshData& Solid, const FZMMeshData& Closed, const ZMPaintMesh::FTrees& ClosedTrees, double Split, double MaxMove, TArray<FVector>& Home)
		{
			TArray<FVector> Inward;
			Inward.Init(FVector::ZeroVector, Closed.Vertices.Num());
			for (const FIntVector& Tri : Closed.Triangles)
			{
				const FVector Normal = ZMPaintMesh::UnitNormal(Closed.Vertices[Tri.X], Closed.Vertices[Tri.Y], Closed.Vertices[Tri.Z]);
				for (const int32 V : {Tri.X, Tri.Y, Tri.Z})
				{
					Inward[V] += Normal;
				}
			}
			const ZMPaintMesh::FTrees SolidTrees(Solid);
			// The farthest cut corner of each solid triangle.
			TMap<int32, int32> SlotOfTriangle;
			TArray<int32> Order;
			TArray<int32> Corners;
			TArray<double> Farthest;
			for (int32 V = 0; V < Closed.Vertices.Num(); ++V)
			{
				const FVector& P = Closed.Vertices[V];
				// Most corners lie on the solid already; the bounded test settles those without a nearest search.
				if (!SolidTrees.IsFartherThan(P, Split))
				{
					continue;
				}
				double DistanceSquared = 0.0;
				const int32 Nearest = SolidTrees.FindNearestTriangle(P, DistanceSquared);
				if (Nearest < 0 || DistanceSquared <= Split * Split || DistanceSquared > MaxMove * MaxMove)
				{
					continue;
				}
				const FVector Behind = P + Inward[V].GetSafeNormal() * (0.25 * Split);
				if (Inward[V].IsNearlyZero() || ClosedTrees.WindingNumber(Behind) <= 0.5)
				{
					continue;
				}
				if (const int32* Slot = SlotOfTriangle.Find(Nearest))
				{
					if (DistanceSquared > Farthest[*Slot])
					{
						Corners[*Slot] = V;
						Farthest[*Slot] = DistanceSquared;
					}
					continue;
				}
				SlotOfTriangle.Add(Nearest, Order.Num());
				Order.Add(Nearest);
				Corners.Add(V);
				Farthest.Add(DistanceSquared);
			}
			TArray<TArray<int32>> TrianglesOfVertex = TrianglesOfVertices(Solid);
			TArray<uint8> Moved;
			Moved.Init(0, Solid.Vertices.Num());
			// Where the corner lies over an edge or a corner of the triangle, the nearest of its corners
			// moves onto it instead, when none of that vertex's triangles turns over.
			auto MoveNearestVertex = [&](const FIntVector& Tri, const FVector& Corner)
			{
				int32 Vertex = Tri.X;
				for (const int32 V : {Tri.Y, Tri.Z})
				{
					if ((Solid.Vertices[V] - Corner).SizeSquared() < (Solid.Vertices[Vertex] - Corner).SizeSquared())
					{
						Vertex = V;
					}
				}
				if (Moved[Vertex] != 0 || (Solid.Vertices[Vertex] - Corner).SizeSquared() > MaxMove * MaxMove)
				{
					return false;
				}
				const FVector Old = Solid.Vertices[Vertex];
				TArray<FVector> Before;
				for (const int32 T : TrianglesOfVertex[Vertex])
				{
					Before.Add(AreaOf(Solid.Vertices, Solid.Triangles[T]));
				}
				Solid.Vertices[Vertex] = Corner;
				for (int32 I = 0; I < Before.Num(); ++I)
				{
					const FVector After = AreaOf(Solid.Vertices, Solid.Triangles[TrianglesOfVertex[Vertex][I]]);
					if ((After | Before[I]) <= MinChildShare * Before[I].SizeSquared())
					{
						Solid.Vertices[Vertex] = Old;
						return false;
					}
				}
				Moved[Vertex] = 1;
				return true;
			};
			int32 Inserted = 0;
			for (int32 Slot = 0; Slot < Order.Num(); ++Slot)
			{
				const int32 T = Order[Slot];
				const FIntVector Tri = Solid.Triangles[T];
				const FVector& A = Solid.Vertices[Tri.X];
				const FVector& B = Solid.Vertices[Tri.Y];
				const FVector& C = Solid.Vertices[Tri.Z];
				const FVector Corner = Closed.Vertices[Corners[Slot]];
				const FVector Parent = ZMPaintMesh::AreaVector(A, B, C);
				// Each child must keep the parent's side and a share of its area: no sliver, no fold.
				bool bSound = true;
				for (const FVector* Edge : {&A, &B, &C})
				{
					const FVector& From = *Edge;
					const FVector& To = Edge == &A ? B : Edge == &B ? C
																	: A;
					bSound = bSound && (ZMPaintMesh::AreaVector(From, To, Corner) | Parent) > 2.0 * MinChildShare * Parent.SizeSquared();
				}
				// At home the new vertex lies in the triangle, where its nearest point to the corner was,
				// well inside it, so that the triangle's three parts stand at home too.
				const FVector OnTriangle = FZMMeshQuery::ClosestPointOnTriangle(Corner, A, B, C);
				const FVector Weights = BarycentricOf(OnTriangle, A, B, C);
				if (!bSound || Weights.GetMin() < 0.05)
				{
					Inserted += MoveNearestVertex(Tri, Corner) ? 1 : 0;
					continue;
				}
				const int32 Index = Solid.Vertices.Add(Corner);
				Home.Add(Weights.X * Home[Tri.X] + Weights.Y * Home[Tri.Y] + Weights.Z * Home[Tri.Z]);
				if (!Solid.SourceVertexIds.IsEmpty())
				{
					Solid.SourceVertexIds.Add(Solid.SourceVertexIds[Tri.X]);
				}
				Solid.Triangles[T] = FIntVector(Tri.X, Tri.Y, Index);
				const int32 Second = Solid.Triangles.Num();
				AddChild(Solid, T, FIntVector(Tri.Y, Tri.Z, Index));
				AddChild(Solid, T, FIntVector(Tri.Z, Tri.X, Index));
				// Later moves check every triangle around the vertex they move.
				TrianglesOfVertex[Tri.Z].Remove(T);
				TrianglesOfVertex[Tri.Y].Add(Second);
				TrianglesOfVertex[Tri.Z].Add(Second);
				TrianglesOfVertex[Tri.Z].Add(Second + 1);
				TrianglesOfVertex[Tri.X].Add(Second + 1);
				TrianglesOfVertex.Add({T, Second, Second + 1});
				Moved.Add(1);
				++Inserted;
			}
			return Inserted;
		}

		/** Keeps the Room marks whose points lie farthest from the surface (the earlier mark on a tie), in their order. */
		void KeepStrayest(const ZMPaintMesh::FTrees& Surface, const TArray<FVector>& Probes, int32 Room, TMap<uint64, int32>& Marked, TArray<uint64>& MarkOrder)
		{
			TArray<double> Stray;
			Stray.SetNumUninitialized(Probes.Num());
			for (int32 I = 0; I < Probes.Num(); ++I)
			{
				Surface.FindNearestTriangle(Probes[I], Stray[I]);
			}
			TArray<int32> ByStray;
			for (int32 I = 0; I < Probes.Num(); ++I)
			{
				ByStray.Add(I);
			}
			ByStray.Sort([&Stray](int32 L, int32 R)
				{ return Stray[L] != Stray[R] ? Stray[L] > Stray[R] : L < R; });
			TArray<bool> Keep;
			Keep.Init(false, Probes.Num());
			for (int32 I = 0; I < Room; ++I)
			{
				Keep[ByStray[I]] = true;
			}
			TArray<uint64> Kept;
			for (int32 I = 0; I < MarkOrder.Num(); ++I)
			{
				if (Keep[I])
				{
					Kept.Add(MarkOrder[I]);
				}
				else
				{
					Marked.Remove(MarkOrder[I]);
				}
			}
			MarkOrder = MoveTemp(Kept);
		}
	}

	int32 FollowClosedSurface(FZMMeshData& Solid, const FZMMeshData& Closed, const ZMPaintMesh::FTrees& ClosedTrees, double Tolerance, double MaxMove, const FZMCancelToken& Cancel)
	{
		if (!(Tolerance > 0.0) || Solid.Triangles.IsEmpty())
		{
			return 0;
		}
		const double Split = SplitShare * Tolerance;
		const int32 MaxTriangles = MaxGrowth * Solid.Triangles.Num();
		// Where each vertex would lie on the marched solid itself: with every vertex there, the
		// refined solid is the marched one, which is where taking moves back ends at worst.
		TArray<FVector> Home = Solid.Vertices;
		TArray<int32> Candidates;
		for (int32 T = 0; T < Solid.Triangles.Num(); ++T)
		{
			Candidates.Add(T);
		}
		int32 Added = 0;
		bool bGrown = false;
		for (int32 Round = 0; Round < FollowRounds && !Candidates.IsEmpty() && !bGrown; ++Round)
		{
			if (Cancel.IsCancelled())
			{
				return Added;
			}
			// Which edges to split: a straying midpoint, or the longest edge of a triangle whose centre strays.
			TMap<uint64, int32> Marked;
			TArray<uint64> MarkOrder;
			// The point that strayed, for each mark: which marks a round past the growth limit keeps.
			TArray<FVector> MarkProbes;
			TSet<uint64> Kept;
			auto Mark = [&](int32 A, int32 B, const FVector& Probe)
			{
				const uint64 Key = EdgeKey(A, B);
				if (!Marked.Contains(Key))
				{
					Marked.Add(Key, INDEX_NONE);
					MarkOrder.Add(Key);
					MarkProbes.Add(Probe);
				}
			};
			for (const int32 T : Candidates)
			{
				const FIntVector& Tri = Solid.Triangles[T];
				const int32 Corner[3] = {Tri.X, Tri.Y, Tri.Z};
				int32 Longest = 0;
				double LongestSquared = -1.0;
				for (int32 K = 0; K < 3; ++K)
				{
					const FVector& A = Solid.Vertices[Corner[K]];
					const FVector& B = Solid.Vertices[Corner[(K + 1) % 3]];
					const double LengthSquared = (B - A).SizeSquared();
					if (LengthSquared > LongestSquared)
					{
						LongestSquared = LengthSquared;
						Longest = K;
					}
					// Both triangles of an edge ask about its midpoint; the first answer serves both.
					const uint64 Key = EdgeKey(Corner[K], Corner[(K + 1) % 3]);
					if (LengthSquared > Split * Split && !Marked.Contains(Key) && !Kept.Contains(Key))
					{
						const FVector Mid = 0.5 * (A + B);
						if (ClosedTrees.IsFartherThan(Mid, Split))
						{
							Mark(Corner[K], Corner[(K + 1) % 3], Mid);
						}
						else
						{
							Kept.Add(Key);
						}
					}
				}
				const FVector Centre = (Solid.Vertices[Corner[0]] + Solid.Vertices[Corner[1]] + Solid.Vertices[Corner[2]]) / 3.0;
				if (LongestSquared > Split * Split && !Marked.Contains(EdgeKey(Corner[Longest], Corner[(Longest + 1) % 3])) && ClosedTrees.IsFartherThan(Centre, Split))
				{
					Mark(Corner[Longest], Corner[(Longest + 1) % 3], Centre);
				}
			}
			// A mark counts as three triangles (a split edge adds one on each side). A round that would
			// pass the growth limit splits the edges that stray most, as many as it allows, and is the
			// last: dropping the whole round would leave every remaining chamfer, the deepest included.
			const int32 Room = (MaxTriangles - Solid.Triangles.Num()) / 3;
			if (MarkOrder.IsEmpty() || Room <= 0)
			{
				break;
			}
			if (MarkOrder.Num() > Room)
			{
				KeepStrayest(ClosedTrees, MarkProbes, Room, Marked, MarkOrder);
				bGrown = true;
			}

			// The new vertices, on the surface where that keeps the solid's side of it.
			TArray<FVector> Midpoints;
			TArray<int32> NewVertices;
			for (const uint64 Key : MarkOrder)
			{
				const int32 A = int32(Key >> 32);
				const int32 B = int32(Key & 0xffffffffu);
				const FVector Mid = 0.5 * (Solid.Vertices[A] + Solid.Vertices[B]);
				const int32 Index = Solid.Vertices.Add(Mid);
				Home.Add(0.5 * (Home[A] + Home[B]));
				if (!Solid.SourceVertexIds.IsEmpty())
				{
					Solid.SourceVertexIds.Add(Solid.SourceVertexIds[A]);
				}
				Marked[Key] = Index;
				Midpoints.Add(Mid);
				NewVertices.Add(Index);
			}

			// Split every triangle with a marked edge; both sides of an edge use its one midpoint.
			const int32 OldCount = Solid.Triangles.Num();
			const int32 FirstNew = Solid.Vertices.Num() - NewVertices.Num();
			TArray<int32> Children;
			TArray<int32> Keep;
			TArray<FVector> ParentNormals;
			TArray<FVector> MidNormals;
			MidNormals.Init(FVector::ZeroVector, NewVertices.Num());
			for (int32 T = 0; T < OldCount; ++T)
			{
				const FIntVector Tri = Solid.Triangles[T];
				const int32 Corner[3] = {Tri.X, Tri.Y, Tri.Z};
				int32 Mid[3];
				bool bAny = false;
				for (int32 K = 0; K < 3; ++K)
				{
					const int32* Found = Marked.Find(EdgeKey(Corner[K], Corner[(K + 1) % 3]));
					Mid[K] = Found != nullptr ? *Found : INDEX_NONE;
					bAny = bAny || Found != nullptr;
				}
				if (!bAny)
				{
					Keep.Add(T);
					continue;
				}
				const FVector Normal = AreaOf(Solid.Vertices, Tri);
				for (int32 K = 0; K < 3; ++K)
				{
					if (Mid[K] != INDEX_NONE)
					{
						MidNormals[Mid[K] - FirstNew] += Normal;
					}
				}
				SplitTriangle(Solid, T, Corner, Mid, Children);
				while (ParentNormals.Num() < Children.Num())
				{
					ParentNormals.Add(Normal);
				}
			}

			// Move the midpoints onto the surface where it faces the solid's way (not onto the far side
			// of a thin part), then take back any move that turns a child against its parent or
			// flattens it; a child in its parent's plane keeps at least a quarter of it, so this ends.
			for (int32 I = 0; I < NewVertices.Num(); ++I)
			{
				FVector Outward;
				const FVector OnSurface = NearestOnSurface(ClosedTrees, Closed, Midpoints[I], Outward);
				if ((Outward | MidNormals[I].GetSafeNormal()) > MinFacing)
				{
					Solid.Vertices[NewVertices[I]] = OnSurface;
				}
			}
			TArray<int32> Reverted;
			Reverted.Init(0, Solid.Vertices.Num());
			for (bool bTurned = true; bTurned;)
			{
				bTurned = false;
				for (int32 I = 0; I < Children.Num(); ++I)
				{
					const FIntVector& Tri = Solid.Triangles[Children[I]];
					const FVector Normal = AreaOf(Solid.Vertices, Tri);
					// Two midpoints can land on one surface point: a child must keep a share of its parent's area.
					if ((Normal | ParentNormals[I]) > MinChildShare * ParentNormals[I].SizeSquared())
					{
						continue;
					}
					for (const int32 V : {Tri.X, Tri.Y, Tri.Z})
					{
						const int32 New = V - FirstNew;
						if (New >= 0 && Reverted[V] == 0)
						{
							Reverted[V] = 1;
							Solid.Vertices[V] = Midpoints[New];
							bTurned = true;
						}
					}
				}
			}

			// Drop the split parents, keeping the order: the kept triangles, then the children.
			FZMMeshData Refined;
			Refined.Vertices = MoveTemp(Solid.Vertices);
			Refined.SourceVertexIds = MoveTemp(Solid.SourceVertexIds);
			TArray<int32> Order = Keep;
			Order.Append(Children);
			auto Pick = [&Order](const TArray<int32>& From, TArray<int32>& To)
			{
				if (!From.IsEmpty())
				{
					To.Reserve(Order.Num());
					for (const int32 T : Order)
					{
						To.Add(From[T]);
					}
				}
			};
			Refined.Triangles.Reserve(Order.Num());
			for (const int32 T : Order)
			{
				Refined.Triangles.Add(Solid.Triangles[T]);
			}
			Pick(Solid.MaterialIds, Refined.MaterialIds);
			Pick(Solid.GroupIds, Refined.GroupIds);
			Pick(Solid.UVIslandIds, Refined.UVIslandIds);
			Pick(Solid.SourceTriangleIds, Refined.SourceTriangleIds);
			Solid = MoveTemp(Refined);
			Added += MarkOrder.Num();

			// Only the children can stray after this round.
			Candidates.Reset();
			for (int32 I = 0; I < Children.Num(); ++I)
			{
				Candidates.Add(Keep.Num() + I);
			}
		}
		if (!Cancel.IsCancelled())
		{
			Added += InsertCutCorners(Solid, Closed, ClosedTrees, Split, MaxMove, Home);
		}
		SettleMoves(Solid, Home);
		return Added;
	}
}
