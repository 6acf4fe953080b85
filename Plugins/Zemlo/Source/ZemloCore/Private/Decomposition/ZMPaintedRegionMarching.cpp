/*
 * Turns a closed painted patch into a solid by marching the 0.5 level of an implicit field and
 * filtering the pieces that come out. MarchSolid seeds the marcher from the patch, and each sample
 * passes through PaintFieldValue, which takes winding numbers through the memo when the field has
 * one. Sampling changes the memo without a lock, so a march has to stay on one thread.
 * UncoveredFraction works separately, measuring how much of a patch a finished solid misses.
 */
#include "Decomposition/ZMPaintedRegionMarching.h"

#include "Decomposition/ZMDecomposition.h"
#include "Generators/MarchingCubes.h"
#include "Geometry/ZMMeshPreprocessor.h"
#include "Geometry/ZMMeshQuery.h"

#include <bit>

namespace ZMPaintedRegionDetail
{
	namespace
	{
		bool IsOutside(const FBox& Box, const FVector& P)
		{
			// Points on the box faces count as inside, and an invalid box puts everything outside.
			return !Box.IsValid || P.X < Box.Min.X || P.Y < Box.Min.Y || P.Z < Box.Min.Z || P.X > Box.Max.X || P.Y > Box.Max.Y || P.Z > Box.Max.Z;
		}

		double ClosedWindingAt(const FZMPaintField& Field, const FVector& P)
		{
			if (Field.Memo == nullptr)
			{
				return Field.ClosedWinding->WindingNumber(P);
			}
			if (const double* Known = Field.Memo->Find(P))
			{
				// Copied out at once, because a later Add can move the table and leave the pointer
				// dangling.
				return *Known;
			}
			const double Value = Field.ClosedWinding->WindingNumber(P);
			Field.Memo->Add(P, Value);
			return Value;
		}
	}

	uint64 FZMWindingMemo::Hash(const FVector& P)
	{
		// +0.0 and -0.0 compare equal, so they must hash alike.
		const auto Bits = [](double V)
		{ return std::bit_cast<uint64>(V == 0.0 ? 0.0 : V); };
		uint64 H = Bits(P.X) * 0x9E3779B97F4A7C15ull;
		H = (H ^ (H >> 29) ^ Bits(P.Y)) * 0xBF58476D1CE4E5B9ull;
		H = (H ^ (H >> 32) ^ Bits(P.Z)) * 0x94D049BB133111EBull;
		return H ^ (H >> 31);
	}

	const double* FZMWindingMemo::Find(const FVector& P) const
	{
		// With no slots the mask below would be all ones and the probe would index past the array.
		if (Slots.IsEmpty())
		{
			return nullptr;
		}
		// The mask stands in for a modulo only because Add starts the table at 1024 slots and
		// doubles it from there.
		const uint64 Mask = uint64(Slots.Num() - 1);
		for (uint64 At = Hash(P) & Mask;; At = (At + 1) & Mask)
		{
			const FSlot& Slot = Slots[int32(At)];
			if (!Slot.bUsed)
			{
				return nullptr;
			}
			if (Slot.P.X == P.X && Slot.P.Y == P.Y && Slot.P.Z == P.Z)
			{
				return &Slot.Value;
			}
		}
	}

	void FZMWindingMemo::Add(const FVector& P, double Value)
	{
		// At most half full, so every probe ends at a free slot.
		if (2 * (Count + 1) > Slots.Num())
		{
			TArray<FSlot> Old = MoveTemp(Slots);
			Slots.Reset();
			Slots.SetNum(FMath::Max(1024, 2 * Old.Num()));
			Count = 0;
			// Slots depend on the mask, so entries are filed again instead of copied. Growing 1024
			// to 2048 slots refiles 512 entries, which stays below half full, so the nested Add
			// cannot grow the table again.
			for (const FSlot& Slot : Old)
			{
				if (Slot.bUsed)
				{
					Add(Slot.P, Slot.Value);
				}
			}
		}
		const uint64 Mask = uint64(Slots.Num() - 1);
		uint64 At = Hash(P) & Mask;
		// Keys are not compared here, so adding a known point would use up a second slot.
		while (Slots[int32(At)].bUsed)
		{
			At = (At + 1) & Mask;
		}
		Slots[int32(At)] = FSlot{P, Value, true};
		++Count;
	}

	double PaintFieldValue(const FZMPaintField& Field, const FBox& PaddedBox, double Band, const FVector& P)
	{
		if (IsOutside(PaddedBox, P))
		{
			return -1.0;
		}
		const double W = ClosedWindingAt(Field, P);
		// The band can only add solid, so a point already above the iso value needs no search.
		if (W > 0.5 || Field.BandMesh == nullptr || Field.BandTrees == nullptr)
		{
			return W;
		}
		double DistanceSquared = 0.0;
		const int32 Nearest = Field.BandTrees->FindNearestTriangle(P, DistanceSquared, Band);
		if (Nearest < 0 || Nearest >= Field.BandMesh->Triangles.Num())
		{
			return W;
		}
		const FIntVector& Tri = Field.BandMesh->Triangles[Nearest];
		const FVector& A = Field.BandMesh->Vertices[Tri.X];
		const FVector& B = Field.BandMesh->Vertices[Tri.Y];
		const FVector& C = Field.BandMesh->Vertices[Tri.Z];
		const FVector Q = FZMMeshQuery::ClosestPointOnTriangle(P, A, B, C);
		// The dot product below is D times the cosine of the angle to the face normal, so 0.9
		// admits points within about 26 degrees of it. A point behind the face gives a negative
		// value and fails.
		const double D = (P - Q).Size();
		if (D > Band)
		{
			return W;
		}
		// Only the cone in front of the triangle's face is thickened, not the space beside it.
		if (0.9 * D > ((P - Q) | ZMPaintMesh::UnitNormal(A, B, C)))
		{
			return W;
		}
		if (!Field.SourceWinding->IsInside(P))
		{
			return W;
		}
		if (Field.Memo != nullptr)
		{
			++Field.Memo->Thickened;
		}
		return 1.0;
	}

	bool MarchSolid(const FZMMeshData& ClosedPatch, const FZMPaintField& Field, double Cell, const FZMCancelToken& Cancel, FZMMeshData& OutSolid)
	{
		FBox Padded = ZMPaintMesh::VertexBounds(ClosedPatch);
		if (Padded.IsValid)
		{
			// The padding must stay wider than the band: at Cell 1 it is 2 against a band of 1.5,
			// so the thickened part is not cut off by the box.
			Padded = Padded.ExpandBy(2.0 * Cell);
		}
		const double Band = 1.5 * Cell;

		UE::Geometry::FMarchingCubes Marching;
		Marching.Implicit = [&Field, Padded, Band](UE::Geometry::TVector<double> P)
		{ return PaintFieldValue(Field, Padded, Band, P); };
		Marching.IsoValue = 0.5;
		// The grid reaches past the padded box, where the field is -1, so the surface can close
		// before the grid ends.
		Marching.Bounds = Padded.IsValid ? UE::Geometry::TAxisAlignedBox3<double>(Padded.ExpandBy(1.137 * Cell))
										 : UE::Geometry::TAxisAlignedBox3<double>::Empty();
		Marching.CubeSize = Cell;
		Marching.bParallelCompute = false;
		Marching.bEnableValueCaching = true;
		Marching.SafetyMaxDimension = 4096;
		Marching.RootMode = UE::Geometry::ERootfindingModes::Bisection;
		Marching.RootModeSteps = 5;
		Marching.CancelF = [&Cancel]()
		{ return Cancel.IsCancelled(); };

		TArray<FVector> Seeds;
		Seeds.Reserve(ClosedPatch.Triangles.Num() + ClosedPatch.Vertices.Num());
		// Continuation only follows the surface outward from cells near a seed, so a part without
		// a nearby seed would be missed. Centroids and vertices together cover the whole patch.
		for (const FIntVector& Tri : ClosedPatch.Triangles)
		{
			Seeds.Add((ClosedPatch.Vertices[Tri.X] + ClosedPatch.Vertices[Tri.Y] + ClosedPatch.Vertices[Tri.Z]) / 3.0);
		}
		Seeds.Append(ClosedPatch.Vertices);
		Marching.GenerateContinuation(Seeds);
		if (Cancel.IsCancelled() || Marching.Triangles.IsEmpty())
		{
			return false;
		}

		FZMMeshData Raw;
		Raw.Vertices = MoveTemp(Marching.Vertices);
		Raw.Triangles.Reserve(Marching.Triangles.Num());
		for (const UE::Geometry::FIndex3i& Tri : Marching.Triangles)
		{
			if (Tri.A != Tri.B && Tri.B != Tri.C && Tri.A != Tri.C)
			{
				Raw.Triangles.Add(FIntVector(Tri.A, Tri.B, Tri.C));
			}
		}

		const FZMMeshPreprocessSettings Settings = ZMDecomposition::MakeCleanupSettings(true, true);
		FZMMeshPreprocessReport Report;
		FZMMeshData Cleaned;
		if (!FZMMeshPreprocessor::Process(Raw, Cleaned, Report, Settings))
		{
			return false;
		}
		FZMMeshComponents Components;
		// Orientation has to come before the volumes, whose sign depends on the triangle winding.
		if (!FZMDecomposition::OrientComponentsOutward(Cleaned, &Components, &Cancel))
		{
			return false;
		}

		const int32 ComponentCount = Components.Closed.Num();
		TArray<double> Volumes;
		Volumes.Init(0.0, ComponentCount);
		for (int32 T = 0; T < Cleaned.Triangles.Num(); ++T)
		{
			const int32 Component = Components.TriangleComponent[T];
			if (Component >= 0)
			{
				const FIntVector& Tri = Cleaned.Triangles[T];
				// Signed volume of the tetrahedron from the origin. The sum is independent of the
				// origin only for a closed component; open ones are rejected below whatever their
				// sum.
				Volumes[Component] += (Cleaned.Vertices[Tri.X] | (Cleaned.Vertices[Tri.Y] ^ Cleaned.Vertices[Tri.Z])) / 6.0;
			}
		}
		const double MinVolume = 8.0 * Cell * Cell * Cell;
		TArray<int32> Kept;
		for (int32 T = 0; T < Cleaned.Triangles.Num(); ++T)
		{
			const int32 Component = Components.TriangleComponent[T];
			// A shell nested in another has a different root and is dropped, so cavities in the
			// solid come out filled.
			if (Component >= 0 && Components.Closed[Component] != 0 && Components.SolidRoot[Component] == Component && Volumes[Component] >= MinVolume)
			{
				Kept.Add(T);
			}
		}
		if (Kept.IsEmpty())
		{
			return false;
		}
		FString Error;
		return Cleaned.ExtractSubset(Kept, OutSolid, Error);
	}

	double UncoveredFraction(const FZMMeshData& Patch, const FZMMeshData& Solid, double Tolerance, TArray<int32>* OutList)
	{
		if (Solid.Triangles.IsEmpty())
		{
			if (OutList != nullptr)
			{
				for (int32 T = 0; T < Patch.Triangles.Num(); ++T)
				{
					OutList->Add(T);
				}
			}
			return 1.0;
		}
		ZMPaintMesh::FTrees Trees(Solid);
		Trees.BuildWinding();
		double Total = 0.0;
		double Uncovered = 0.0;
		for (int32 T = 0; T < Patch.Triangles.Num(); ++T)
		{
			const FIntVector& Tri = Patch.Triangles[T];
			const FVector& A = Patch.Vertices[Tri.X];
			const FVector& B = Patch.Vertices[Tri.Y];
			const FVector& C = Patch.Vertices[Tri.Z];
			const FVector Centroid = (A + B + C) / 3.0;
			const double Area = ZMPaintMesh::TriangleArea(A, B, C);
			Total += Area;
			// Both tests are needed: a centroid deep inside the solid is far from its surface yet
			// covered. The absolute value accepts a solid of either orientation.
			if (Trees.IsFartherThan(Centroid, Tolerance) && FMath::Abs(Trees.WindingNumber(Centroid)) < 0.5)
			{
				Uncovered += Area;
				if (OutList != nullptr)
				{
					OutList->Add(T);
				}
			}
		}
		// A patch without area counts as fully uncovered, which also avoids dividing by zero.
		return Total > 0.0 ? Uncovered / Total : 1.0;
	}
}
