#include "Generators/MarchingCubes.h"

#include "Math/UnrealMathUtility.h"

#include <cmath>

// The triangulation of every corner configuration is derived once, from the cube's faces: each
// face's crossing segments follow from the signs of its four corners alone (an ambiguous face
// keeps its two inside corners apart), so two cells sharing a face always agree on it. The
// segments of the six faces chain into loops on the cube's surface, and each loop is triangulated
// with diagonals through the cube's inside only.

namespace UE::Geometry
{
	namespace
	{
		// Corner k sits at (k & 1, (k >> 1) & 1, (k >> 2) & 1). Edge a * 4 + j runs along axis a
		// from the j-th corner with bit a clear to the corner with bit a set.
		struct FCubeEdge
		{
			int32 Axis = 0;
			int32 Low = 0;
			int32 High = 0;
		};

		struct FCaseTable
		{
			FCubeEdge Edges[12];
			// Per configuration: edge triples, three per triangle.
			int8 Triangles[256][36];
			int8 TriangleCount[256];
			// Per face (axis * 2 + side): its four corners in cyclic order.
			int32 FaceCorners[6][4];

			FCaseTable()
			{
				for (int32 Axis = 0; Axis < 3; ++Axis)
				{
					int32 J = 0;
					for (int32 Corner = 0; Corner < 8; ++Corner)
					{
						if ((Corner & (1 << Axis)) == 0)
						{
							Edges[Axis * 4 + J] = FCubeEdge{Axis, Corner, Corner | (1 << Axis)};
							++J;
						}
					}
				}
				for (int32 Axis = 0; Axis < 3; ++Axis)
				{
					const int32 U = (Axis + 1) % 3;
					const int32 V = (Axis + 2) % 3;
					for (int32 Side = 0; Side < 2; ++Side)
					{
						const int32 Base = Side << Axis;
						const int32 Cyclic[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
						for (int32 I = 0; I < 4; ++I)
						{
							FaceCorners[Axis * 2 + Side][I] = Base | (Cyclic[I][0] << U) | (Cyclic[I][1] << V);
						}
					}
				}
				for (int32 Mask = 0; Mask < 256; ++Mask)
				{
					BuildCase(Mask);
				}
			}

			int32 EdgeBetween(int32 A, int32 B) const
			{
				for (int32 E = 0; E < 12; ++E)
				{
					if ((Edges[E].Low == A && Edges[E].High == B) || (Edges[E].Low == B && Edges[E].High == A))
					{
						return E;
					}
				}
				return -1;
			}

			static FVector3d CornerPosition(int32 Corner) { return FVector3d(Corner & 1, (Corner >> 1) & 1, (Corner >> 2) & 1); }

			FVector3d EdgeMidpoint(int32 E) const { return (CornerPosition(Edges[E].Low) + CornerPosition(Edges[E].High)) * 0.5; }

			// The two faces (axis * 2 + side) an edge lies on.
			void EdgeFaces(int32 E, int32 (&Faces)[2]) const
			{
				const int32 U = (Edges[E].Axis + 1) % 3;
				const int32 V = (Edges[E].Axis + 2) % 3;
				Faces[0] = U * 2 + ((Edges[E].Low >> U) & 1);
				Faces[1] = V * 2 + ((Edges[E].Low >> V) & 1);
			}

			bool ShareFace(int32 A, int32 B) const
			{
				int32 FA[2];
				int32 FB[2];
				EdgeFaces(A, FA);
				EdgeFaces(B, FB);
				return FA[0] == FB[0] || FA[0] == FB[1] || FA[1] == FB[0] || FA[1] == FB[1];
			}

			// Triangulates one loop with no diagonal lying in a cube face: the neighbour across an
			// ambiguous face could draw the same diagonal, and the edge would then have four triangles.
			void Triangulate(int32 Mask, const int32* Loop, int32 Length, int32& Count)
			{
				bool Allowed[12][12] = {};
				for (int32 I = 0; I < Length; ++I)
				{
					for (int32 J = I + 1; J < Length; ++J)
					{
						const bool bSide = J == I + 1 || (I == 0 && J == Length - 1);
						Allowed[I][J] = bSide || !ShareFace(Loop[I], Loop[J]);
					}
				}
				// Split[I][J]: the apex that triangulates the run I..J, -1 when none does.
				int32 Split[12][12];
				for (int32 Gap = 1; Gap < Length; ++Gap)
				{
					for (int32 I = 0; I + Gap < Length; ++I)
					{
						const int32 J = I + Gap;
						Split[I][J] = -1;
						if (Gap == 1)
						{
							Split[I][J] = I;
							continue;
						}
						for (int32 K = I + 1; K < J && Split[I][J] < 0; ++K)
						{
							if (Allowed[I][K] && Allowed[K][J] && Split[I][K] >= 0 && Split[K][J] >= 0)
							{
								Split[I][J] = K;
							}
						}
					}
				}
				auto Emit = [&](auto&& Self, int32 I, int32 J) -> void
				{
					if (J - I < 2)
					{
						return;
					}
					const int32 K = Split[I][J];
					Self(Self, I, K);
					Triangles[Mask][Count * 3 + 0] = int8(Loop[I]);
					Triangles[Mask][Count * 3 + 1] = int8(Loop[K]);
					Triangles[Mask][Count * 3 + 2] = int8(Loop[J]);
					++Count;
					Self(Self, K, J);
				};
				// Every one of the 256 configurations has such a triangulation.
				check(Split[0][Length - 1] >= 0);
				Emit(Emit, 0, Length - 1);
			}

			void BuildCase(int32 Mask)
			{
				auto Inside = [Mask](int32 Corner)
				{ return (Mask & (1 << Corner)) != 0; };
				int32 Next[12];
				for (int32& N : Next)
				{
					N = -1;
				}
				// Orients one segment so that, seen from outside the face, it runs with its inside side
				// on the left of the face normal: n . (d x r) > 0, r pointing to the inside.
				auto AddSegment = [this, &Next](int32 Face, int32 E1, int32 E2, const FVector3d& InsidePoint)
				{
					const int32 Axis = Face / 2;
					FVector3d Normal(0, 0, 0);
					Normal[Axis] = (Face % 2) != 0 ? 1.0 : -1.0;
					const FVector3d P1 = EdgeMidpoint(E1);
					const FVector3d P2 = EdgeMidpoint(E2);
					const FVector3d Toward = InsidePoint - (P1 + P2) * 0.5;
					if ((Normal | ((P2 - P1) ^ Toward)) > 0.0)
					{
						Next[E1] = E2;
					}
					else
					{
						Next[E2] = E1;
					}
				};
				for (int32 Face = 0; Face < 6; ++Face)
				{
					const int32* C = FaceCorners[Face];
					int32 Crossed[4];
					int32 CrossedCount = 0;
					FVector3d InsideSum(0, 0, 0);
					int32 InsideCount = 0;
					// Each corner's side is read once: GCC 12 at -O1 miscompiled this loop when it
					// tested Inside() afresh for both ends of every face edge (it found crossings on
					// a face whose four corners are all inside).
					bool bCornerInside[4];
					for (int32 I = 0; I < 4; ++I)
					{
						bCornerInside[I] = Inside(C[I]);
					}
					for (int32 I = 0; I < 4; ++I)
					{
						if (bCornerInside[I])
						{
							InsideSum += CornerPosition(C[I]);
							++InsideCount;
						}
						if (bCornerInside[I] != bCornerInside[(I + 1) % 4])
						{
							Crossed[CrossedCount++] = EdgeBetween(C[I], C[(I + 1) % 4]);
						}
					}
					if (CrossedCount == 2)
					{
						AddSegment(Face, Crossed[0], Crossed[1], InsideSum / double(InsideCount));
					}
					else if (CrossedCount == 4)
					{
						// Two diagonal inside corners: each is cut off on its own.
						for (int32 I = 0; I < 4; ++I)
						{
							if (bCornerInside[I])
							{
								const int32 Before = EdgeBetween(C[(I + 3) % 4], C[I]);
								const int32 After = EdgeBetween(C[I], C[(I + 1) % 4]);
								AddSegment(Face, Before, After, CornerPosition(C[I]));
							}
						}
					}
				}
				int32 Count = 0;
				bool Visited[12] = {};
				for (int32 Start = 0; Start < 12; ++Start)
				{
					if (Next[Start] < 0 || Visited[Start])
					{
						continue;
					}
					int32 Loop[12];
					int32 Length = 0;
					for (int32 E = Start; E >= 0 && !Visited[E]; E = Next[E])
					{
						Visited[E] = true;
						Loop[Length++] = E;
					}
					Triangulate(Mask, Loop, Length, Count);
				}
				TriangleCount[Mask] = int8(Count);
			}
		};

		const FCaseTable& CaseTable()
		{
			static const FCaseTable Table;
			return Table;
		}

		// Grid coordinates of a corner or cell, 20 bits each.
		constexpr int32 MaxGridDimension = (1 << 20) - 1;

		FORCEINLINE uint64 PackKey(int32 X, int32 Y, int32 Z)
		{
			return uint64(uint32(X)) | (uint64(uint32(Y)) << 20) | (uint64(uint32(Z)) << 40);
		}

		// Packed keys to values by open addressing: a run files tens of thousands of corners, edges
		// and cells, and a node for each cost more than the look-ups. No packed key is all ones.
		template <typename ValueType>
		class TKeyTable
		{
		public:
			ValueType* Find(uint64 Key)
			{
				if (Keys.IsEmpty())
				{
					return nullptr;
				}
				for (uint64 At = Start(Key);; At = (At + 1) & Mask())
				{
					if (Keys[int32(At)] == Key)
					{
						return &Values[int32(At)];
					}
					if (Keys[int32(At)] == NoKey)
					{
						return nullptr;
					}
				}
			}

			// False (and Value untouched) when Key is filed already.
			bool Add(uint64 Key, const ValueType& Value)
			{
				// At most half full, so every probe ends at a free slot.
				if (2 * (Count + 1) > Keys.Num())
				{
					Grow();
				}
				uint64 At = Start(Key);
				for (; Keys[int32(At)] != NoKey; At = (At + 1) & Mask())
				{
					if (Keys[int32(At)] == Key)
					{
						return false;
					}
				}
				Keys[int32(At)] = Key;
				Values[int32(At)] = Value;
				++Count;
				return true;
			}

		private:
			static constexpr uint64 NoKey = ~uint64(0);

			uint64 Mask() const { return uint64(Keys.Num() - 1); }

			uint64 Start(uint64 Key) const
			{
				uint64 H = Key * 0x9E3779B97F4A7C15ull;
				return (H ^ (H >> 32)) & Mask();
			}

			void Grow()
			{
				TArray<uint64> OldKeys = MoveTemp(Keys);
				TArray<ValueType> OldValues = MoveTemp(Values);
				const int32 Capacity = FMath::Max(1024, 2 * OldKeys.Num());
				Keys.Reset();
				Values.Reset();
				Keys.Init(NoKey, Capacity);
				Values.SetNum(Capacity);
				Count = 0;
				for (int32 I = 0; I < OldKeys.Num(); ++I)
				{
					if (OldKeys[I] != NoKey)
					{
						Add(OldKeys[I], OldValues[I]);
					}
				}
			}

			TArray<uint64> Keys;
			TArray<ValueType> Values;
			int32 Count = 0;
		};
	}

	struct FMarchingCubes::FRun
	{
		FMarchingCubes& Owner;
		FVector3d Origin;
		double Cell = 0.0;
		int32 Dim[3] = {0, 0, 0};
		TKeyTable<double> CornerValues;
		TKeyTable<int32> EdgeVertices;
		TKeyTable<uint8> DoneCells;
		TArray<FIndex3i> Stack;
		int32 CellsSincePoll = 0;
		bool bCancelled = false;

		explicit FRun(FMarchingCubes& InOwner) : Owner(InOwner) {}

		FVector3d CornerPoint(int32 X, int32 Y, int32 Z) const { return Origin + FVector3d(double(X), double(Y), double(Z)) * Cell; }

		double Evaluate(const FVector3d& P)
		{
			++Owner.EvaluationCount;
			return Owner.Implicit(P);
		}

		double CornerValue(int32 X, int32 Y, int32 Z)
		{
			if (!Owner.bEnableValueCaching)
			{
				return Evaluate(CornerPoint(X, Y, Z));
			}
			const uint64 Key = PackKey(X, Y, Z);
			if (const double* Found = CornerValues.Find(Key))
			{
				return *Found;
			}
			const double Value = Evaluate(CornerPoint(X, Y, Z));
			CornerValues.Add(Key, Value);
			return Value;
		}

		bool IsInside(double Value) const { return Value > Owner.IsoValue; }

		// Interpolation parameter of the iso-value between two values; the middle when it is undefined.
		double LerpParameter(double F0, double F1) const
		{
			const double T = (Owner.IsoValue - F0) / (F1 - F0);
			return (T >= 0.0 && T <= 1.0) ? T : (T < 0.0 ? 0.0 : (T > 1.0 ? 1.0 : 0.5));
		}

		// Root on the edge from the lower grid corner P0 to the upper P1, so both cells sharing it get the same point.
		FVector3d FindRoot(FVector3d P0, double F0, FVector3d P1, double F1)
		{
			const bool bInside0 = IsInside(F0);
			const int32 Steps = Owner.RootMode == ERootfindingModes::SingleLerp ? 0 : Owner.RootModeSteps;
			for (int32 Step = 0; Step < Steps; ++Step)
			{
				const FVector3d Mid = Owner.RootMode == ERootfindingModes::Bisection ? (P0 + P1) * 0.5 : P0 + (P1 - P0) * LerpParameter(F0, F1);
				const double FM = Evaluate(Mid);
				if (IsInside(FM) == bInside0)
				{
					P0 = Mid;
					F0 = FM;
				}
				else
				{
					P1 = Mid;
					F1 = FM;
				}
			}
			return P0 + (P1 - P0) * LerpParameter(F0, F1);
		}

		int32 EdgeVertex(int32 X, int32 Y, int32 Z, int32 Axis, double F0, double F1)
		{
			const uint64 Key = (PackKey(X, Y, Z) << 2) | uint64(Axis);
			if (const int32* Found = EdgeVertices.Find(Key))
			{
				return *Found;
			}
			const int32 Step[3] = {Axis == 0 ? 1 : 0, Axis == 1 ? 1 : 0, Axis == 2 ? 1 : 0};
			const FVector3d Root = FindRoot(CornerPoint(X, Y, Z), F0, CornerPoint(X + Step[0], Y + Step[1], Z + Step[2]), F1);
			const int32 Index = Owner.Vertices.Add(Root);
			EdgeVertices.Add(Key, Index);
			return Index;
		}

		bool IsCellInGrid(int32 X, int32 Y, int32 Z) const { return X >= 0 && Y >= 0 && Z >= 0 && X < Dim[0] && Y < Dim[1] && Z < Dim[2]; }

		// Triangulates one cell and queues its neighbours across crossed faces; false when the surface misses it.
		bool ProcessCell(const FIndex3i& CellIndex)
		{
			const FCaseTable& Table = CaseTable();
			double Values[8];
			int32 Mask = 0;
			for (int32 Corner = 0; Corner < 8; ++Corner)
			{
				Values[Corner] = CornerValue(CellIndex.A + (Corner & 1), CellIndex.B + ((Corner >> 1) & 1), CellIndex.C + ((Corner >> 2) & 1));
				if (IsInside(Values[Corner]))
				{
					Mask |= 1 << Corner;
				}
			}
			if (Mask == 0 || Mask == 255)
			{
				return false;
			}
			int32 EdgeIndex[12];
			for (int32& E : EdgeIndex)
			{
				E = -1;
			}
			for (int32 T = 0; T < Table.TriangleCount[Mask]; ++T)
			{
				int32 Corners[3];
				for (int32 K = 0; K < 3; ++K)
				{
					const int32 E = Table.Triangles[Mask][T * 3 + K];
					if (EdgeIndex[E] < 0)
					{
						const FCubeEdge& Edge = Table.Edges[E];
						EdgeIndex[E] = EdgeVertex(CellIndex.A + (Edge.Low & 1), CellIndex.B + ((Edge.Low >> 1) & 1), CellIndex.C + ((Edge.Low >> 2) & 1),
							Edge.Axis, Values[Edge.Low], Values[Edge.High]);
					}
					Corners[K] = EdgeIndex[E];
				}
				Owner.Triangles.Add(FIndex3i(Corners[0], Corners[1], Corners[2]));
			}
			for (int32 Face = 0; Face < 6; ++Face)
			{
				const int32* C = Table.FaceCorners[Face];
				const int32 FaceMask = ((Mask >> C[0]) & 1) + ((Mask >> C[1]) & 1) + ((Mask >> C[2]) & 1) + ((Mask >> C[3]) & 1);
				if (FaceMask == 0 || FaceMask == 4)
				{
					continue;
				}
				const int32 Axis = Face / 2;
				const int32 Delta = (Face % 2) != 0 ? 1 : -1;
				FIndex3i Neighbour = CellIndex;
				Neighbour[Axis] += Delta;
				Push(Neighbour);
			}
			return true;
		}

		bool Push(const FIndex3i& CellIndex)
		{
			if (IsCellInGrid(CellIndex.A, CellIndex.B, CellIndex.C) && DoneCells.Add(PackKey(CellIndex.A, CellIndex.B, CellIndex.C), 1))
			{
				Stack.Add(CellIndex);
				return true;
			}
			return false;
		}

		// Marches the component through one cell, if the surface crosses it.
		bool StartAt(const FIndex3i& CellIndex)
		{
			if (!Push(CellIndex))
			{
				return false;
			}
			Stack.Pop();
			const bool bCrossed = ProcessCell(CellIndex);
			while (!Stack.IsEmpty())
			{
				if (PollCancel())
				{
					break;
				}
				ProcessCell(Stack.Pop());
			}
			return bCrossed;
		}

		bool PollCancel()
		{
			if (++CellsSincePoll >= 64)
			{
				CellsSincePoll = 0;
				bCancelled = Owner.CancelF && Owner.CancelF();
			}
			return bCancelled;
		}

		void Run(TArrayView<const FVector3d> Seeds)
		{
			for (const FVector3d& Seed : Seeds)
			{
				if (bCancelled)
				{
					return;
				}
				const FVector3d Local = (Seed - Origin) / Cell;
				if (!(FMath::IsFinite(Local.X) && FMath::IsFinite(Local.Y) && FMath::IsFinite(Local.Z)))
				{
					continue;
				}
				const double Fx = std::floor(Local.X);
				const double Fy = std::floor(Local.Y);
				const double Fz = std::floor(Local.Z);
				if (Fx < 0.0 || Fy < 0.0 || Fz < 0.0 || Fx >= double(Dim[0]) || Fy >= double(Dim[1]) || Fz >= double(Dim[2]))
				{
					continue;
				}
				const FIndex3i SeedCell{int32(Fx), int32(Fy), int32(Fz)};
				if (DoneCells.Find(PackKey(SeedCell.A, SeedCell.B, SeedCell.C)) != nullptr || StartAt(SeedCell))
				{
					continue;
				}
				// A seed on the surface can sit in a cell the surface only touches: try the cells around it.
				for (int32 Dz = -1; Dz <= 1 && !bCancelled; ++Dz)
				{
					for (int32 Dy = -1; Dy <= 1 && !bCancelled; ++Dy)
					{
						for (int32 Dx = -1; Dx <= 1 && !bCancelled; ++Dx)
						{
							StartAt(FIndex3i(SeedCell.A + Dx, SeedCell.B + Dy, SeedCell.C + Dz));
						}
					}
				}
			}
		}
	};

	FMarchingCubes::FMarchingCubes() = default;
	FMarchingCubes::~FMarchingCubes() = default;

	void FMarchingCubes::GenerateContinuation(TArrayView<const FVector3d> Seeds)
	{
		Vertices.Reset();
		Triangles.Reset();
		CellDimensions = FIndex3i(0, 0, 0);
		EvaluationCount = 0;
		if (!Implicit || Bounds.IsEmpty() || !(CubeSize > 0.0) || !FMath::IsFinite(CubeSize))
		{
			return;
		}
		const FVector3d Size = Bounds.Max - Bounds.Min;
		if (!(FMath::IsFinite(Size.X) && FMath::IsFinite(Size.Y) && FMath::IsFinite(Size.Z)))
		{
			return;
		}
		const int32 Limit = FMath::Max(1, FMath::Min(SafetyMaxDimension, MaxGridDimension));
		const double Largest = FMath::Max(Size.X, FMath::Max(Size.Y, Size.Z));
		if (Largest / CubeSize > double(Limit))
		{
			CubeSize = Largest / double(Limit);
		}
		FRun Run(*this);
		Run.Origin = Bounds.Min;
		Run.Cell = CubeSize;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			Run.Dim[Axis] = FMath::Clamp(int32(std::ceil(Size[Axis] / CubeSize)), 1, Limit);
		}
		CellDimensions = FIndex3i(Run.Dim[0], Run.Dim[1], Run.Dim[2]);
		Run.Run(Seeds);
	}
}
