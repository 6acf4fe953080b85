// Convex decomposition: initialisation into solids, part hulls and measures, negative space,
// proximity and the part-versus-sphere test. Splitting and merging live in their own units.

#include "CompGeom/ConvexDecomposition3.h"

#include "Async/ParallelFor.h"
#include "CompGeom/ConvexDecompositionInternal.h"
#include "CompGeom/ConvexHull3.h"
#include "Containers/Map.h"
#include "Math/NumericLimits.h"
#include "Spatial/MeshAABBTree3.h"

#include <algorithm>
#include <cmath>

namespace UE::Geometry
{
	namespace ConvexDecompositionInternal
	{
		// Copies the mesh into tightly packed arrays. Vertex and triangle IDs may have gaps, so
		// Map translates them: vertices 0, 2 and 5 become 0, 1 and 2. Order is kept, which makes
		// everything built on the soup repeatable.
		FSoup SoupFromMesh(const FDynamicMesh3& Mesh)
		{
			FSoup Soup;
			TArray<int32> Map;
			Map.Init(-1, Mesh.MaxVertexID());
			for (int32 Vid = 0; Vid < Mesh.MaxVertexID(); ++Vid)
			{
				if (Mesh.IsVertex(Vid))
				{
					Map[Vid] = Soup.Positions.Add(Mesh.GetVertex(Vid));
				}
			}
			for (int32 Tid = 0; Tid < Mesh.MaxTriangleID(); ++Tid)
			{
				if (Mesh.IsTriangle(Tid))
				{
					const FIndex3i T = Mesh.GetTriangle(Tid);
					Soup.Triangles.Add(FIndex3i(Map[T.A], Map[T.B], Map[T.C]));
				}
			}
			return Soup;
		}

		// Six times the signed volume, summed from tetrahedra between each triangle and Origin. It
		// is positive when (C - A) ^ (B - A) points outward. With A (1,0,0), B (0,0,1), C (0,1,0)
		// and the origin at zero the term is 1, a volume of 1/6. On a closed surface Origin does
		// not change the sum, and a central one keeps rounding small; on an open surface the
		// result depends on it.
		double EngineVolume6(const FSoup& Soup, TArrayView<const int32> Triangles, const FVector3d& Origin)
		{
			double Volume6 = 0.0;
			for (const int32 Tid : Triangles)
			{
				const FIndex3i& T = Soup.Triangles[Tid];
				const FVector3d A = Soup.Positions[T.A] - Origin;
				const FVector3d B = Soup.Positions[T.B] - Origin;
				const FVector3d C = Soup.Positions[T.C] - Origin;
				Volume6 += (C ^ B) | A;
			}
			return Volume6;
		}

		// Counts how often each edge is run in each direction. The two directions have separate
		// keys, so a neighbour with matching winding shows up under the reversed key.
		TMap<uint64, int32> CountDirectedEdges(const FSoup& Soup)
		{
			TMap<uint64, int32> Directed;
			for (const FIndex3i& T : Soup.Triangles)
			{
				for (int32 K = 0; K < 3; ++K)
				{
					++Directed.FindOrAdd(DirectedEdgeKey(T[K], T[(K + 1) % 3]));
				}
			}
			return Directed;
		}

		// Lists edges that no triangle runs back along, in their own triangle's direction. They
		// come in triangle order and not in map order, so the result is repeatable. A closed
		// surface with consistent winding gives an empty list.
		TArray<FIndex2i> OpenEdges(const FSoup& Soup)
		{
			const TMap<uint64, int32> Directed = CountDirectedEdges(Soup);
			TArray<FIndex2i> Open;
			for (const FIndex3i& T : Soup.Triangles)
			{
				for (int32 K = 0; K < 3; ++K)
				{
					if (!Directed.Contains(DirectedEdgeKey(T[(K + 1) % 3], T[K])))
					{
						Open.Add(FIndex2i(T[K], T[(K + 1) % 3]));
					}
				}
			}
			return Open;
		}

		namespace
		{
			// Finds the representative of V's set. Each step also points V at its grandparent,
			// which shortens the path for later lookups.
			int32 FindRoot(TArray<int32>& Parent, int32 V)
			{
				while (Parent[V] != V)
				{
					Parent[V] = Parent[Parent[V]];
					V = Parent[V];
				}
				return V;
			}

			void Unite(TArray<int32>& Parent, int32 A, int32 B)
			{
				A = FindRoot(Parent, A);
				B = FindRoot(Parent, B);
				// The smaller root wins, so the result does not depend on the order of unions.
				if (A < B)
				{
					Parent[B] = A;
				}
				else if (B < A)
				{
					Parent[A] = B;
				}
			}
		}

		// Splits the soup into solids and returns triangle indices per solid. Triangles sharing
		// vertices form components, with bMergeEdges also joining vertices at equal positions.
		// Closed components that are inside out are then assigned to the solid around them. Groups
		// are ordered by their first triangle, and indices within a group ascend.
		TArray<TArray<int32>> GroupSolids(const FSoup& Soup, bool bMergeEdges)
		{
			const int32 NumV = Soup.Positions.Num();
			TArray<int32> Parent;
			Parent.SetNum(NumV);
			for (int32 V = 0; V < NumV; ++V)
			{
				Parent[V] = V;
			}
			for (const FIndex3i& T : Soup.Triangles)
			{
				// Joining A with B and A with C is enough to put the three corners in one set.
				Unite(Parent, T.A, T.B);
				Unite(Parent, T.A, T.C);
			}
			if (bMergeEdges)
			{
				TArray<int32> ByPosition;
				ByPosition.SetNum(NumV);
				for (int32 V = 0; V < NumV; ++V)
				{
					ByPosition[V] = V;
				}
				const TArray<FVector3d>& P = Soup.Positions;
				// Sorting by X, Y and then Z puts equal positions next to each other, so one pass
				// over neighbours finds them. The index breaks ties to keep the order fixed.
				std::sort(ByPosition.GetData(), ByPosition.GetData() + NumV, [&P](int32 L, int32 R)
					{
						if (P[L].X != P[R].X) return P[L].X < P[R].X;
						if (P[L].Y != P[R].Y) return P[L].Y < P[R].Y;
						if (P[L].Z != P[R].Z) return P[L].Z < P[R].Z;
						return L < R; });
				for (int32 I = 1; I < NumV; ++I)
				{
					// An exact comparison without tolerance: vertices that differ by the slightest
					// rounding stay apart.
					if (P[ByPosition[I]] == P[ByPosition[I - 1]])
					{
						Unite(Parent, ByPosition[I], ByPosition[I - 1]);
					}
				}
			}

			// Components in order of their first triangle.
			TArray<int32> ComponentOfRoot;
			ComponentOfRoot.Init(-1, NumV);
			TArray<TArray<int32>> Components;
			for (int32 Tid = 0; Tid < Soup.Triangles.Num(); ++Tid)
			{
				// The three corners share a root by now, so looking up A is enough.
				const int32 Root = FindRoot(Parent, Soup.Triangles[Tid].A);
				if (ComponentOfRoot[Root] < 0)
				{
					ComponentOfRoot[Root] = Components.AddDefaulted();
				}
				Components[ComponentOfRoot[Root]].Add(Tid);
			}

			const int32 NumC = Components.Num();
			TArray<double> Volume;
			TArray<FAxisAlignedBox3d> Bounds;
			Volume.SetNum(NumC);
			Bounds.SetNum(NumC);
			for (int32 C = 0; C < NumC; ++C)
			{
				for (const int32 Tid : Components[C])
				{
					const FIndex3i& T = Soup.Triangles[Tid];
					Bounds[C].Contain(Soup.Positions[T.A]);
					Bounds[C].Contain(Soup.Positions[T.B]);
					Bounds[C].Contain(Soup.Positions[T.C]);
				}
				// The component's own centre serves as origin, so a small component far from zero
				// does not lose its volume to rounding.
				Volume[C] = EngineVolume6(Soup, Components[C], Bounds[C].Center());
			}

			// A component is closed when every edge it runs along is run back along too.
			const TMap<uint64, int32> Directed = CountDirectedEdges(Soup);
			TArray<uint8> Closed;
			Closed.Init(1, NumC);
			for (int32 C = 0; C < NumC; ++C)
			{
				for (int32 I = 0; I < Components[C].Num() && Closed[C] != 0; ++I)
				{
					const FIndex3i& T = Soup.Triangles[Components[C][I]];
					for (int32 K = 0; K < 3; ++K)
					{
						const int32* Back = Directed.Find(DirectedEdgeKey(T[(K + 1) % 3], T[K]));
						// The counts must match as well as exist: an edge run twice one way and
						// once back leaves the component open. Edges are compared by vertex index,
						// so equal positions under different indices do not close a seam.
						if (Back == nullptr || *Back != Directed.FindChecked(DirectedEdgeKey(T[K], T[(K + 1) % 3])))
						{
							Closed[C] = 0;
							break;
						}
					}
				}
			}

			// A closed inside-out component (a cavity's wall) joins the tightest outward component whose bounds hold it.
			TArray<int32> Owner;
			Owner.SetNum(NumC);
			for (int32 C = 0; C < NumC; ++C)
			{
				Owner[C] = C;
				// On an open component the sign of the volume proves nothing, so it stays on its
				// own. The negated comparison also sends a NaN volume this way.
				if (!(Volume[C] < 0.0) || Closed[C] == 0)
				{
					continue;
				}
				int32 Best = -1;
				for (int32 O = 0; O < NumC; ++O)
				{
					// The owner must outweigh the cavity. A cube of side 2 has a sixfold volume of
					// 48 and a cavity of side 1 has -6, so 48 > 6 passes. This also makes the
					// owner's volume positive, so an owner is never itself assigned elsewhere and
					// one lookup in Owner is final.
					if (O == C || !(Volume[O] > -Volume[C]) || !Bounds[O].Contains(Bounds[C]))
					{
						continue;
					}
					// Among nested candidates the smallest box wins, and on a tie the earlier one
					// stays.
					if (Best < 0 || Bounds[O].Volume() < Bounds[Best].Volume())
					{
						Best = O;
					}
				}
				if (Best >= 0)
				{
					Owner[C] = Best;
				}
			}

			TArray<int32> GroupOfComponent;
			GroupOfComponent.Init(-1, NumC);
			TArray<TArray<int32>> Groups;
			TArray<int32> GroupOf;
			GroupOf.Init(-1, Soup.Triangles.Num());
			for (int32 C = 0; C < NumC; ++C)
			{
				for (const int32 Tid : Components[C])
				{
					GroupOf[Tid] = Owner[C];
				}
			}
			for (int32 Tid = 0; Tid < Soup.Triangles.Num(); ++Tid)
			{
				// A second pass over the triangles numbers the groups by first appearance and
				// mixes a cavity's triangles with its owner's in ascending order.
				const int32 Owning = GroupOf[Tid];
				if (GroupOfComponent[Owning] < 0)
				{
					GroupOfComponent[Owning] = Groups.AddDefaulted();
				}
				Groups[GroupOfComponent[Owning]].Add(Tid);
			}
			return Groups;
		}

		// Builds one part from a selection of the soup's triangles: geometry with its own vertex
		// IDs, then hull, volumes and hull distance. Without a solved hull, the hull volume and
		// distance come out as 0.
		FConvexDecomposition3::FConvexPart BuildPart(const FSoup& Soup, TArrayView<const int32> Triangles, FProgressCancel* Progress)
		{
			FConvexDecomposition3::FConvexPart Part;
			TArray<int32> Local;
			Local.Init(-1, Soup.Positions.Num());
			TArray<int32> Accepted;
			FAxisAlignedBox3d Box;
			for (const int32 Tid : Triangles)
			{
				const FIndex3i& T = Soup.Triangles[Tid];
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					const int32 V = T[Corner];
					if (Local[V] < 0)
					{
						// A vertex is added when a triangle first uses it, so shared corners stay
						// shared within the part.
						Local[V] = Part.InternalGeo.AppendVertex(Soup.Positions[V]);
						Box.Contain(Soup.Positions[V]);
					}
				}
				// Triangles the mesh refuses (repeats, overloaded edges) are left out of the geometry.
				if (Part.InternalGeo.AppendTriangle(Local[T.A], Local[T.B], Local[T.C]) >= 0)
				{
					Accepted.Add(Tid);
				}
			}
			// Summed over the accepted triangles alone, so the volume describes the geometry the
			// part actually holds.
			Part.GeoVolume = EngineVolume6(Soup, Accepted, Box.Center()) / 6.0;
			// This has to come before the two measurements below, since they read the hull
			// triangles, planes and bounds it fills in.
			Part.ComputeHull(Progress);
			Part.HullVolume = HullVolumeOf(Part);
			Part.HullDistance = MeasureHullDistance(Part);
			return Part;
		}

		// Uses the same signed sum as EngineVolume6, over the hull's triangles. A part without a
		// hull has no volume.
		double HullVolumeOf(const FConvexDecomposition3::FConvexPart& Part)
		{
			if (Part.HullTriangles.IsEmpty())
			{
				return 0.0;
			}
			const FDynamicMesh3& Geo = Part.InternalGeo;
			const FVector3d Origin = Part.Bounds.Center();
			double Volume6 = 0.0;
			for (const FIndex3i& T : Part.HullTriangles)
			{
				const FVector3d A = Geo.GetVertex(T.A) - Origin;
				const FVector3d B = Geo.GetVertex(T.B) - Origin;
				const FVector3d C = Geo.GetVertex(T.C) - Origin;
				Volume6 += (C ^ B) | A;
			}
			// Rounding can push the sum of a nearly flat hull just below zero, hence the clamp.
			return FMath::Max(0.0, Volume6 / 6.0);
		}

		// Estimates how far the hull stands off the geometry: the largest distance from sample
		// points on the hull to the nearest mesh triangle. Being sampled, it can fall short of the
		// true maximum but not exceed it beyond rounding.
		double MeasureHullDistance(const FConvexDecomposition3::FConvexPart& Part)
		{
			const FDynamicMesh3& Geo = Part.InternalGeo;
			if (Geo.TriangleCount() == 0 || Part.HullTriangles.IsEmpty())
			{
				return 0.0;
			}
			TMeshAABBTree3<FDynamicMesh3> Tree(&Geo);
			// Runs of hull triangles are measured on the workers; the largest of exact distances is
			// the same whatever the order.
			constexpr int32 TrianglesPerItem = 32;
			// Rounded up so that the last, shorter run is counted: 70 triangles give (70 + 31) /
			// 32 = 3 items of 32, 32 and 6.
			const int32 NumItems = (Part.HullTriangles.Num() + TrianglesPerItem - 1) / TrianglesPerItem;
			// Each item writes its own slot, so the workers need no lock.
			TArray<double> ItemLargest;
			ItemLargest.Init(0.0, NumItems);
			ParallelFor(NumItems, [&](int32 Item)
				{
					const int32 End = FMath::Min(Part.HullTriangles.Num(), (Item + 1) * TrianglesPerItem);
					double Largest = 0.0;
					for (int32 I = Item * TrianglesPerItem; I < End; ++I)
					{
						const FIndex3i& T = Part.HullTriangles[I];
						const FVector3d A = Geo.GetVertex(T.A);
						const FVector3d B = Geo.GetVertex(T.B);
						const FVector3d C = Geo.GetVertex(T.C);
						// Centroid, edge midpoints and the three points halfway to the corners.
						const FVector3d Centroid = (A + B + C) / 3.0;
						const FVector3d Samples[7] = {Centroid, (A + B) * 0.5, (B + C) * 0.5, (C + A) * 0.5, (Centroid + A) * 0.5, (Centroid + B) * 0.5, (Centroid + C) * 0.5};
						for (const FVector3d& S : Samples)
						{
							double DistSqr = 0.0;
							if (Tree.FindNearestTriangle(S, DistSqr) >= 0)
							{
								Largest = FMath::Max(Largest, DistSqr);
							}
						}
					}
					ItemLargest[Item] = Largest; });
			double Largest = 0.0;
			for (const double Value : ItemLargest)
			{
				Largest = FMath::Max(Largest, Value);
			}
			// Openings are sampled separately, since the fixed points on large hull triangles can
			// all lie close to geometry and miss the gap.
			for (const FVector3d& S : OpeningSamples(Part))
			{
				double DistSqr = 0.0;
				if (Tree.FindNearestTriangle(S, DistSqr) >= 0)
				{
					Largest = FMath::Max(Largest, DistSqr);
				}
			}
			// Distances are compared as squares throughout, so a single root at the end is enough.
			return FMath::Sqrt(Largest);
		}

		// Gives points on the hull's surface above the openings of the geometry. It chains open
		// edges into rims, takes each rim's centre and moves it out to the nearest hull plane. The
		// result is empty when the geometry has no open edges or the planes do not match the
		// triangles one to one.
		TArray<FVector3d> OpeningSamples(const FConvexDecomposition3::FConvexPart& Part)
		{
			constexpr int32 MaxOpeningSamples = 32;
			TArray<FVector3d> Samples;
			if (Part.HullPlanes.Num() != Part.HullTriangles.Num())
			{
				return Samples;
			}
			const FSoup Soup = SoupFromMesh(Part.InternalGeo);
			const TArray<FIndex2i> Open = OpenEdges(Soup);
			const int32 NumOpen = Open.Num();
			if (NumOpen == 0)
			{
				return Samples;
			}
			// Outgoing open edges by start vertex. A vertex can have several where rims touch.
			TMap<int32, TArray<int32>> Next;
			for (const FIndex2i& Edge : Open)
			{
				Next.FindOrAdd(Edge.A).Add(Edge.B);
			}
			// Walk the openings' rims in a fixed order, whatever the map's.
			struct FRim
			{
				double Length;
				FVector3d Centre;
			};
			TArray<FRim> Rims;
			TArray<int32> Starts;
			for (const auto& Entry : Next)
			{
				Starts.Add(Entry.Key);
			}
			Starts.Sort();
			for (auto& Entry : Next)
			{
				Entry.Value.Sort();
			}
			for (const int32 Start : Starts)
			{
				// Rims that touch at a vertex each start there once.
				while (!Next.FindChecked(Start).IsEmpty())
				{
					// The rim's centre, each edge weighted by its length.
					FVector3d Sum(0, 0, 0);
					double Length = 0.0;
					int32 From = Start;
					// Each step uses up one edge, so NumOpen steps are enough for the longest
					// possible rim.
					for (int32 Step = 0; Step < NumOpen; ++Step)
					{
						TArray<int32>* Edges = Next.Find(From);
						// A chain that runs dry without returning to its start still counts as a
						// rim, with what was gathered so far.
						if (Edges == nullptr || Edges->IsEmpty())
						{
							break;
						}
						const int32 To = (*Edges)[0];
						Edges->RemoveAt(0);
						const FVector3d& A = Soup.Positions[From];
						const FVector3d& B = Soup.Positions[To];
						const double EdgeLength = Distance(A, B);
						// The edge's midpoint times its length. Splitting one side into many short
						// edges therefore does not pull the centre towards it.
						Sum += (A + B) * (0.5 * EdgeLength);
						Length += EdgeLength;
						From = To;
						if (From == Start)
						{
							break;
						}
					}
					// A rim of coinciding points has no length and would divide by zero.
					if (Length > 0.0)
					{
						Rims.Add({Length, Sum / Length});
					}
				}
			}
			// The longest rims bound the widest openings; a soup of loose triangles has a rim per triangle.
			Rims.StableSort([](const FRim& X, const FRim& Y)
				{ return X.Length > Y.Length; });
			// The stable sort keeps equal lengths in walking order, so the choice of 32 is
			// repeatable.
			Rims.SetNum(FMath::Min(Rims.Num(), MaxOpeningSamples));
			for (const FRim& Rim : Rims)
			{
				// The centre lies within the hull; its nearest point of the hull's surface is on the
				// plane it is nearest to.
				int32 Nearest = -1;
				double NearestDot = -TNumericLimits<double>::Max();
				for (int32 I = 0; I < Part.HullPlanes.Num(); ++I)
				{
					const FPlane& Plane = Part.HullPlanes[I];
					const double Dot = Plane.PlaneDot(Rim.Centre);
					// A degenerate triangle's plane is all zero and would give a dot of 0, beating
					// the negative values of real planes around an inner point.
					if (!Plane.GetNormal().IsZero() && Dot > NearestDot)
					{
						NearestDot = Dot;
						Nearest = I;
					}
				}
				if (Nearest >= 0)
				{
					// Inside the hull the dot is negative: at -0.3 the point moves 0.3 along the
					// normal and lands on the plane. The minimum leaves a centre that rounding put
					// just outside where it is.
					Samples.Add(Rim.Centre - Part.HullPlanes[Nearest].GetNormal() * FMath::Min(NearestDot, 0.0));
				}
			}
			return Samples;
		}

		// Writes one plane per triangle at the same index, with the normal pointing outward. The
		// callers rely on that pairing, so a triangle without a usable normal gets a zero plane
		// instead of being dropped.
		void HullPlanes(TFunctionRef<FVector3d(int32)> Position, TArrayView<const FIndex3i> Triangles, TArray<FPlane>& OutPlanes)
		{
			OutPlanes.SetNum(Triangles.Num());
			for (int32 I = 0; I < Triangles.Num(); ++I)
			{
				const FVector3d A = Position(Triangles[I].A);
				const FVector3d B = Position(Triangles[I].B);
				const FVector3d C = Position(Triangles[I].C);
				const FVector3d N = (C - A) ^ (B - A);
				const double Len = N.Length();
				// Half the cross product's length is the triangle's area. The negated comparison
				// catches NaN together with zero.
				if (!(Len > 0.0) || Len * 0.5 < 1e-8)
				{
					OutPlanes[I] = FPlane(FVector3d(0, 0, 0), 0.0);
					continue;
				}
				const FVector3d Unit = N / Len;
				// W is the plane's distance along its normal, so N | P - W is positive outside and
				// negative inside.
				OutPlanes[I] = FPlane(Unit, Unit | A);
			}
		}

		// Squared distance from P to the hull of points that span no volume. It finds out whether
		// they form a point, a segment or a flat polygon, and measures against that. Without
		// points the result is the largest double, which reads as infinitely far.
		double FlatHullDistanceSquared(TArrayView<const FVector3d> Points, const FVector3d& P)
		{
			if (Points.IsEmpty())
			{
				return TNumericLimits<double>::Max();
			}
			const FVector3d Origin = Points[0];
			int32 Far = 0;
			double FarDist = 0.0;
			for (int32 I = 1; I < Points.Num(); ++I)
			{
				// The point farthest from the first one gives the longest reliable direction to
				// build the axes from.
				const double D = (Points[I] - Origin).SquaredLength();
				if (D > FarDist)
				{
					FarDist = D;
					Far = I;
				}
			}
			if (!(FarDist > 0.0))
			{
				return (P - Origin).SquaredLength();
			}
			const FVector3d U = (Points[Far] - Origin) / FMath::Sqrt(FarDist);
			int32 Side = -1;
			double SideDist = 0.0;
			for (int32 I = 0; I < Points.Num(); ++I)
			{
				const FVector3d R = Points[I] - Origin;
				// What remains after removing the part along U, which is the squared distance from
				// the line through Origin.
				const double D = (R - U * (R | U)).SquaredLength();
				if (D > SideDist)
				{
					SideDist = D;
					Side = I;
				}
			}
			// Both sides are squares, so 1e-18 means a width below a billionth of the length.
			if (Side < 0 || SideDist <= 1e-18 * FarDist)
			{
				// Collinear: the segment between the extreme projections.
				double Lo = 0.0;
				// Starting both ends at 0 is correct because Points[0] is the origin of the
				// projection and belongs to the segment.
				double Hi = 0.0;
				for (const FVector3d& Q : Points)
				{
					const double T = (Q - Origin) | U;
					Lo = FMath::Min(Lo, T);
					Hi = FMath::Max(Hi, T);
				}
				const double T = FMath::Clamp((P - Origin) | U, Lo, Hi);
				return (P - (Origin + U * T)).SquaredLength();
			}
			const FVector3d Rv = Points[Side] - Origin;
			// Removing the part along U makes V perpendicular to it, so U, V and N form an
			// orthonormal frame with N across the flat.
			const FVector3d V = Normalized(Rv - U * (Rv | U));
			const FVector3d N = U ^ V;

			// 2-D hull of the projections (monotone chain, counter-clockwise).
			TArray<FVector2d> Flat;
			Flat.Reserve(Points.Num());
			for (const FVector3d& Q : Points)
			{
				const FVector3d R = Q - Origin;
				Flat.Add(FVector2d(R | U, R | V));
			}
			std::sort(Flat.GetData(), Flat.GetData() + Flat.Num(), [](const FVector2d& L, const FVector2d& R)
				{ return L.X < R.X || (L.X == R.X && L.Y < R.Y); });
			TArray<FVector2d> Hull;
			auto CrossZ = [](const FVector2d& O, const FVector2d& A, const FVector2d& B)
			{ return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X); };
			// The first pass goes left to right for the lower chain, the second comes back for the
			// upper one. A unit square sorted as (0,0), (0,1), (1,0), (1,1) yields (0,0), (1,0)
			// and then (1,1), (0,1).
			for (int32 Pass = 0; Pass < 2; ++Pass)
			{
				const int32 Start = Hull.Num();
				for (int32 K = 0; K < Flat.Num(); ++K)
				{
					const FVector2d& Q = Pass == 0 ? Flat[K] : Flat[Flat.Num() - 1 - K];
					// Counting from Start protects the finished lower chain from the second pass.
					// The <= also drops collinear and repeated points.
					while (Hull.Num() >= Start + 2 && CrossZ(Hull[Hull.Num() - 2], Hull[Hull.Num() - 1], Q) <= 0.0)
					{
						Hull.Pop();
					}
					Hull.Add(Q);
				}
				// The last point of a pass is the first of the other one, so it is removed to
				// avoid a duplicate.
				Hull.Pop();
			}

			const FVector3d R = P - Origin;
			const FVector2d Q(R | U, R | V);
			const double Height = R | N;
			bool bInside = Hull.Num() >= 3;
			double Edge = TNumericLimits<double>::Max();
			for (int32 K = 0; K < Hull.Num(); ++K)
			{
				const FVector2d& A = Hull[K];
				const FVector2d& B = Hull[(K + 1) % Hull.Num()];
				// The hull runs counter-clockwise, so a point to the right of any edge is outside.
				if (CrossZ(A, B, Q) < 0.0)
				{
					bInside = false;
				}
				const FVector2d AB = B - A;
				const double Len2 = AB.X * AB.X + AB.Y * AB.Y;
				// The parameter of the nearest point on the edge, held between its two ends. An
				// edge without length counts as its start point.
				const double T = Len2 > 0.0 ? FMath::Clamp(((Q.X - A.X) * AB.X + (Q.Y - A.Y) * AB.Y) / Len2, 0.0, 1.0) : 0.0;
				const double DX = Q.X - (A.X + AB.X * T);
				const double DY = Q.Y - (A.Y + AB.Y * T);
				Edge = FMath::Min(Edge, DX * DX + DY * DY);
			}
			// The offset within the plane and the height are perpendicular, so their squares add
			// up: 3 beyond the edge and 4 above the plane give 9 + 16 = 25.
			return (bInside ? 0.0 : Edge) + Height * Height;
		}

		// Squared distance from P to a hull with volume: 0 inside or on it, otherwise the distance
		// to the nearest triangle.
		double SolidHullDistanceSquared(TFunctionRef<FVector3d(int32)> Position, TArrayView<const FIndex3i> Triangles, TArrayView<const FPlane> Planes, const FVector3d& P)
		{
			bool bInside = true;
			bool bAnyPlane = false;
			for (const FPlane& Plane : Planes)
			{
				const FVector3d N = Plane.GetNormal();
				if (N.X == 0.0 && N.Y == 0.0 && N.Z == 0.0)
				{
					continue;
				}
				bAnyPlane = true;
				if ((P | N) - Plane.W > 0.0)
				{
					bInside = false;
					break;
				}
			}
			// If each plane was degenerate, none could reject the point, so being inside needs at
			// least one real plane.
			if (bAnyPlane && bInside)
			{
				return 0.0;
			}
			double Best = TNumericLimits<double>::Max();
			for (const FIndex3i& T : Triangles)
			{
				Best = FMath::Min(Best, MeshSpatial::PointTriangleDistanceSquared(P, Position(T.A), Position(T.B), Position(T.C)));
			}
			return Best;
		}

		// Answers whether P lies within Radius of the hull without computing the exact distance.
		// It does the inside test of SolidHullDistanceSquared, but rejects early by planes and
		// boxes and stops at the first triangle close enough.
		bool SolidHullWithin(TFunctionRef<FVector3d(int32)> Position, TArrayView<const FIndex3i> Triangles, TArrayView<const FPlane> Planes, const FVector3d& P, double Radius)
		{
			const double RadiusSq = Radius * Radius;
			// The hull keeps to the inner side of each of its planes but for their rounding, which
			// stays far below the slack (parts live in a frame of size 2), so a point that far beyond
			// one plane is farther than Radius from every triangle.
			constexpr double PlaneSlack = 1e-5;
			// The shortcuts compare plain distances and make no sense for a negative radius. The
			// huge reach then disables them and leaves the squared comparison to decide.
			const double Reach = Radius >= 0.0 ? Radius + PlaneSlack : TNumericLimits<double>::Max();
			bool bInside = true;
			bool bAnyPlane = false;
			for (const FPlane& Plane : Planes)
			{
				const FVector3d N = Plane.GetNormal();
				if (N.X == 0.0 && N.Y == 0.0 && N.Z == 0.0)
				{
					continue;
				}
				bAnyPlane = true;
				const double D = (P | N) - Plane.W;
				if (D > 0.0)
				{
					bInside = false;
					// Being outside one plane settles little by itself, since the point may still
					// be near. Being outside by more than the reach settles the whole question.
					if (D > Reach)
					{
						return false;
					}
				}
			}
			if (bAnyPlane && bInside)
			{
				return 0.0 <= RadiusSq;
			}
			if (Triangles.IsEmpty())
			{
				return TNumericLimits<double>::Max() <= RadiusSq;
			}
			// A triangle is no nearer than its own plane, so one whose plane lies that far off is skipped.
			const bool bPlanePerTriangle = Planes.Num() == Triangles.Num() && Radius >= 0.0;
			for (int32 I = 0; I < Triangles.Num(); ++I)
			{
				if (bPlanePerTriangle)
				{
					const FVector3d N = Planes[I].GetNormal();
					// The absolute value is needed because P may be beyond another face while
					// lying behind this triangle's plane.
					if ((N.X != 0.0 || N.Y != 0.0 || N.Z != 0.0) && FMath::Abs((P | N) - Planes[I].W) > Reach)
					{
						continue;
					}
				}
				const FIndex3i& T = Triangles[I];
				const FVector3d A = Position(T.A);
				const FVector3d B = Position(T.B);
				const FVector3d C = Position(T.C);
				// Nor nearer than its box (slivers have no plane to go by).
				double BoxGap = 0.0;
				for (int32 Axis = 0; Axis < 3; ++Axis)
				{
					// The gap is negative where P lies within the triangle's extent on that axis.
					// The largest of the three is at most the true distance, so skipping by it
					// loses no hit.
					const double Gap = FMath::Max(FMath::Min3(A[Axis], B[Axis], C[Axis]) - P[Axis], P[Axis] - FMath::Max3(A[Axis], B[Axis], C[Axis]));
					BoxGap = FMath::Max(BoxGap, Gap);
				}
				if (BoxGap > Reach)
				{
					continue;
				}
				if (MeshSpatial::PointTriangleDistanceSquared(P, A, B, C) <= RadiusSq)
				{
					return true;
				}
			}
			return false;
		}
	}

	using namespace ConvexDecompositionInternal;

	// Computes hull triangles, their planes and the bounds from the part's vertices, and returns
	// whether a hull was found. When it fails, as for flat geometry or a cancelled run, triangles
	// and planes are left empty.
	bool FConvexDecomposition3::FConvexPart::ComputeHull(FProgressCancel* Progress)
	{
		const FDynamicMesh3& Geo = InternalGeo;
		TConvexHull3<double> Solver;
		Solver.Progress = Progress;
		// The second function tells the solver which IDs are in use, as the mesh's numbering may
		// have gaps.
		const bool bSolved = Solver.Solve(
			Geo.MaxVertexID(), [&Geo](int32 Vid)
			{ return Geo.GetVertex(Vid); },
			[&Geo](int32 Vid)
			{ return Geo.IsVertex(Vid); });
		HullTriangles = Solver.MoveTriangles();
		if (!bSolved)
		{
			// Drops whatever an unfinished solve left, so the rest of the code can take a
			// non-empty list to mean a complete hull.
			HullTriangles.Reset();
		}
		// The namespace has to be spelled out because the part's own HullPlanes member hides the
		// function of that name here.
		ConvexDecompositionInternal::HullPlanes([&Geo](int32 Vid)
			{ return Geo.GetVertex(Vid); },
			HullTriangles, HullPlanes);
		// Taken from the vertices and not from the hull, so a flat part has valid bounds too.
		Bounds = Geo.GetBounds();
		return bSolved;
	}

	// Measures against the solid hull when the part has one with usable planes, and otherwise
	// treats the part's vertices as flat.
	double FConvexDecomposition3::ConvexPartDistanceSquared(const FConvexPart& Part, const FVector3d& P)
	{
		const FDynamicMesh3& Geo = Part.InternalGeo;
		bool bAnyPlane = false;
		for (const FPlane& Plane : Part.HullPlanes)
		{
			bAnyPlane = bAnyPlane || Plane.X != 0.0 || Plane.Y != 0.0 || Plane.Z != 0.0;
		}
		if (!Part.HullTriangles.IsEmpty() && bAnyPlane && Part.HullPlanes.Num() == Part.HullTriangles.Num())
		{
			return SolidHullDistanceSquared([&Geo](int32 Vid)
				{ return Geo.GetVertex(Vid); },
				Part.HullTriangles, Part.HullPlanes, P);
		}
		TArray<FVector3d> Points;
		Points.Reserve(Geo.VertexCount());
		for (int32 Vid = 0; Vid < Geo.MaxVertexID(); ++Vid)
		{
			if (Geo.IsVertex(Vid))
			{
				Points.Add(Geo.GetVertex(Vid));
			}
		}
		return FlatHullDistanceSquared(Points, P);
	}

	// Tells whether a sphere touches or overlaps the part's hull. Contact at exactly the radius
	// counts. The squared distance is written on each way out where the caller asked for it.
	bool FConvexDecomposition3::ConvexPartVsSphereOverlap(const FConvexPart& Part, const FVector3d& Center, double Radius, const FTransform* OptionalTransformIntoPartSpace,
		double* OutDistanceSq)
	{
		FVector3d C = Center;
		double R = Radius;
		if (OptionalTransformIntoPartSpace != nullptr)
		{
			C = OptionalTransformIntoPartSpace->TransformPosition(Center);
			// A sphere stays a sphere here, so under uneven scaling the largest axis is used:
			// radius 3 under scale (1, 2, 1) becomes 6, which may report a near miss as an overlap
			// but not the reverse.
			R = Radius * OptionalTransformIntoPartSpace->GetMaximumAxisScale();
		}
		// The negated comparison refuses a NaN radius as well as a negative one.
		if (!(R >= 0.0) || Part.InternalGeo.VertexCount() == 0)
		{
			if (OutDistanceSq != nullptr)
			{
				*OutDistanceSq = TNumericLimits<double>::Max();
			}
			return false;
		}
		// Bounds hold the hull, so a sphere clear of them is clear of the part.
		const double BoxDist = Part.Bounds.IsEmpty() ? 0.0 : Part.Bounds.DistanceSquared(C);
		// This exit would leave the exact distance unknown, so it is taken when nobody asked for
		// it.
		if (BoxDist > R * R && OutDistanceSq == nullptr)
		{
			return false;
		}
		const double DistSq = ConvexPartDistanceSquared(Part, C);
		if (OutDistanceSq != nullptr)
		{
			*OutDistanceSq = DistSq;
		}
		return DistSq <= R * R;
	}

	// Starts a new decomposition from a mesh. The mesh is moved and scaled into a frame centred on
	// zero with its longest side 2, then split into solids, with one part built for each.
	// Cancelling leaves the parts finished so far.
	void FConvexDecomposition3::InitializeFromMesh(const FDynamicMesh3& SourceMesh, bool bMergeEdges)
	{
		ForgetSplitsAhead();
		Decomposition.Reset();
		Proximity.Reset();
		NegativeSpace.Reset();
		const FAxisAlignedBox3d Box = SourceMesh.GetBounds();
		const FVector3d Center = Box.IsEmpty() ? FVector3d(0, 0, 0) : Box.Center();
		const double Half = Box.IsEmpty() ? 0.0 : Box.MaxDim() * 0.5;
		// A mesh 10 by 4 by 2 has Half 5 and ends up within 1, 0.4 and 0.2 of the centre. An empty
		// or single-point mesh, or one with infinite extent, keeps its scale so that the division
		// below stays meaningful.
		const double Scale = (Half > 0.0 && FMath::IsFinite(Half)) ? Half : 1.0;
		// Maps part space back to the mesh's own space. Code taking lengths or points from outside
		// has to go through it.
		ResultTransform = FTransform(FQuat::Identity, Center, FVector3d(Scale, Scale, Scale));

		SourceGeometry = SourceMesh;
		for (int32 Vid = 0; Vid < SourceGeometry.MaxVertexID(); ++Vid)
		{
			if (SourceGeometry.IsVertex(Vid))
			{
				SourceGeometry.SetVertex(Vid, (SourceGeometry.GetVertex(Vid) - Center) / Scale);
			}
		}
		const FSoup Soup = SoupFromMesh(SourceGeometry);
		for (const TArray<int32>& Solid : GroupSolids(Soup, bMergeEdges))
		{
			if (IsCancelled())
			{
				return;
			}
			Decomposition.Add(BuildPart(Soup, Solid, Progress));
		}
	}

	// Starts from ready-made hulls instead of a mesh. Their points are used in the units they come
	// in, so the transform is the identity and there is no source geometry.
	void FConvexDecomposition3::InitializeFromHulls(int32 InNumHulls, TFunctionRef<double(int32)> GetHullVolume, TFunctionRef<int32(int32)> GetHullNumVertices,
		TFunctionRef<FVector3d(int32, int32)> GetHullVertex, TArrayView<const TPair<int32, int32>> HullProximity)
	{
		ForgetSplitsAhead();
		Decomposition.Reset();
		Proximity.Reset();
		NegativeSpace.Reset();
		SourceGeometry.Clear();
		ResultTransform = FTransform::Identity;
		for (int32 H = 0; H < InNumHulls; ++H)
		{
			FConvexPart& Part = Decomposition.AddDefaulted_GetRef();
			const int32 Count = GetHullNumVertices(H);
			for (int32 V = 0; V < Count; ++V)
			{
				Part.InternalGeo.AppendVertex(GetHullVertex(H, V));
			}
			Part.ComputeHull(Progress);
			Part.HullVolume = HullVolumeOf(Part);
			// The volume comes from the caller because the part holds loose vertices and has no
			// triangles to compute it from.
			Part.GeoVolume = GetHullVolume(H);
			Part.HullDistance = 0.0;
		}
		for (const TPair<int32, int32>& Pair : HullProximity)
		{
			// The smaller index goes first, so (3, 1) and (1, 3) become the same pair and the
			// duplicate can be found.
			const int32 A = FMath::Min(Pair.Key, Pair.Value);
			const int32 B = FMath::Max(Pair.Key, Pair.Value);
			// With A the smaller and B the larger, these two bounds check both indices. Pairs of a
			// hull with itself are dropped.
			if (A >= 0 && B < InNumHulls && A != B)
			{
				Proximity.Add(FIndex2i(A, B));
			}
		}
		std::sort(Proximity.GetData(), Proximity.GetData() + Proximity.Num());
		// unique removes adjacent duplicates alone, which is why the sort has to come first.
		Proximity.SetNum(int32(std::unique(Proximity.GetData(), Proximity.GetData() + Proximity.Num()) - Proximity.GetData()));
	}

	// Rebuilds the proximity list by comparing the parts' enlarged bounds pair by pair. It can
	// name parts that do not touch, since boxes may overlap where hulls do not. The cost grows
	// with the square of the number of parts.
	void FConvexDecomposition3::InitializeProximityFromDecompositionBoundingBoxOverlaps(double BoundsExpandByMinDimFactor, double BoundsExpandByMaxDimFactor, double MinBoundsExpand)
	{
		Proximity.Reset();
		const int32 Num = Decomposition.Num();
		TArray<FAxisAlignedBox3d> Boxes;
		Boxes.SetNum(Num);
		for (int32 I = 0; I < Num; ++I)
		{
			FAxisAlignedBox3d Box = Decomposition[I].Bounds;
			if (!Box.IsEmpty())
			{
				// The largest of the three margins applies. A box with sides 0.1 to 1.0, factors
				// 0.5 and 0.02 and a minimum of 0.01 grows by max(0.01, 0.05, 0.02) = 0.05.
				Box.Expand(FMath::Max(MinBoundsExpand, FMath::Max(Box.MinDim() * BoundsExpandByMinDimFactor, Box.MaxDim() * BoundsExpandByMaxDimFactor)));
			}
			Boxes[I] = Box;
		}
		for (int32 I = 0; I < Num; ++I)
		{
			// Starting at I + 1 lists each pair once, smaller index first, in the same form
			// InitializeFromHulls produces.
			for (int32 J = I + 1; J < Num; ++J)
			{
				if (!Boxes[I].IsEmpty() && !Boxes[J].IsEmpty() && Boxes[I].Intersects(Boxes[J]))
				{
					Proximity.Add(FIndex2i(I, J));
				}
			}
		}
	}

	// Collects the indices of the negative space spheres that reach into the part. Spheres and
	// parts share one frame, so no transform is passed. The indices go stale as soon as the sphere
	// list is rebuilt.
	void FConvexDecomposition3::UpdateNegativeSpaceOverlaps(FConvexPart& Part) const
	{
		Part.OverlapsNegativeSpace.Reset();
		for (int32 S = 0; S < NegativeSpace.Num(); ++S)
		{
			if (ConvexPartVsSphereOverlap(Part, NegativeSpace.GetCenter(S), NegativeSpace.GetRadius(S)))
			{
				Part.OverlapsNegativeSpace.Add(S);
			}
		}
	}

	// Fills the empty space around the source geometry with spheres and then marks which parts
	// they reach into. Parts have to exist beforehand for the marking to apply to them. Returns
	// what the sampling reported.
	bool FConvexDecomposition3::InitializeNegativeSpace(const FNegativeSpaceSampleSettings& Settings, TArrayView<const FVector3d> RequiredSamples)
	{
		ForgetSplitsAhead();
		NegativeSpace.Reset();
		const double Scale = ResultTransform.GetMaximumAxisScale();
		FNegativeSpaceSampleSettings Local = Settings;
		// The settings are lengths in the source's units, while sampling runs in part space: at
		// scale 5 a minimum radius of 10 becomes 2.
		Local.ReduceRadiusMargin = Settings.ReduceRadiusMargin / Scale;
		Local.MinRadius = Settings.MinRadius / Scale;
		TArray<FVector3d> Required;
		Required.Reserve(RequiredSamples.Num());
		for (const FVector3d& P : RequiredSamples)
		{
			// Required points are positions, so they need the full inverse transform and not just
			// the division by the scale.
			Required.Add(ResultTransform.InverseTransformPosition(P));
		}
		// The winding tree works on top of this one, so both have to live until the sampling is
		// done.
		TMeshAABBTree3<FDynamicMesh3> Tree(&SourceGeometry);
		TFastWindingTree<FDynamicMesh3> Winding(&Tree);
		const bool bAny = NegativeSpace.AddNegativeSpace(Winding, Local, false, Required);
		for (FConvexPart& Part : Decomposition)
		{
			if (IsCancelled())
			{
				// Cancelling ends the marking early but does not change the return value, which
				// speaks of the sampling alone.
				break;
			}
			UpdateNegativeSpaceOverlaps(Part);
		}
		return bAny;
	}
}
