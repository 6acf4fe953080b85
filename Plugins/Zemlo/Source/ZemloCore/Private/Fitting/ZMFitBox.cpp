/*
 * Searches for the rotation that gives a point set its smallest bounding box, and supplies the
 * frame and principal-axis helpers the axial fitter shares. FindBoxRotation first reduces large
 * sets to support points and takes their hull. It then offers rotations from the principal axes,
 * the hull faces and a fixed angle grid to a short ranked list. Each survivor is refined by the
 * engine's optimiser, and the smallest volume wins. Small sets are scored on hull points, large
 * ones on the full input in the final choice. Only a rotation is returned, so the caller must
 * measure the bounds itself.
 */
#include "Fitting/ZMFitInternal.h"

#include "CompGeom/ConvexHull3.h"
#include "CompGeom/FitOrientedBox3.h"
#include "OrientedBoxTypes.h"

namespace ZemloFit
{
namespace
{
// The engine's "nearly parallel to Z" bound, kept as the single-precision constant it is there.
constexpr double AxisNearlyZ = static_cast<double>(1.0f - 1e-4f);
constexpr double FlatNormalEpsilon = static_cast<double>(1e-4f);

// Up to this many points every point takes part in the candidate search.
constexpr int32 SmallSetLimit = 512;
constexpr int32 MaxCandidates = 8;
constexpr int32 MaxFaceCandidates = 128;
constexpr int32 OptimiserIterations = 36;

FQuat QuatFromFrame(const FVector& X, const FVector& Y, const FVector& Z)
{
	// The axes become matrix rows, which Unreal treats as the images of the unit axes. They must
	// be orthonormal and right-handed for the quaternion to be a pure rotation.
	return FQuat(FMatrix(X, Y, Z, FVector(0.0, 0.0, 0.0)));
}

// Second axis of a frame, replaced by a world axis when it is parallel to the first.
FVector SecondAxis(const FVector& NewX, const FVector& Other)
{
	FVector Norm = Other.GetSafeNormal();
	// Both vectors are expected to be unit length, so an absolute dot product near 1 means they
	// are parallel and their cross product would have no usable direction.
	if (FMath::Abs(1.0 - FMath::Abs(NewX | Norm)) <= UE_SMALL_NUMBER)
	{
		Norm = FMath::Abs(NewX.Z) < AxisNearlyZ ? FVector(0.0, 0.0, 1.0) : FVector(1.0, 0.0, 0.0);
	}
	return Norm;
}

struct FBoxCandidate
{
	FQuat Rotation = FQuat::Identity;
	FVector Centre = FVector(0.0, 0.0, 0.0);
	FVector Extents = FVector(0.0, 0.0, 0.0);
	double Score = 0.0;
};

double ExtentScore(const FVector& Extents)
{
	// Extents are half sizes, hence the factor 8: half sizes 1, 2 and 3 give 48, the volume of a 2
	// by 4 by 6 box. Negative extents count as zero, so two of them cannot multiply into a
	// positive volume.
	return 8.0 * FMath::Max(0.0, Extents.X) * FMath::Max(0.0, Extents.Y) * FMath::Max(0.0, Extents.Z);
}

// Volume of the bounds of every point in the frame of Rotation. Only compared
// between rotations, so the rotation is applied as a matrix for speed.
double AllPointsVolume(TConstArrayView<FVector> Points, const FQuat& Rotation)
{
	// The dot product with a rotated unit axis equals that coordinate of the unrotated point,
	// which saves a quaternion operation per point.
	const FVector AX = Rotation.RotateVector(FVector(1.0, 0.0, 0.0));
	const FVector AY = Rotation.RotateVector(FVector(0.0, 1.0, 0.0));
	const FVector AZ = Rotation.RotateVector(FVector(0.0, 0.0, 1.0));
	double MinX = Points[0] | AX;
	double MinY = Points[0] | AY;
	double MinZ = Points[0] | AZ;
	double MaxX = MinX;
	double MaxY = MinY;
	double MaxZ = MinZ;
	for (int32 Index = 1; Index < Points.Num(); ++Index)
	{
		const FVector& P = Points[Index];
		const double X = P | AX;
		const double Y = P | AY;
		const double Z = P | AZ;
		MinX = X < MinX ? X : MinX;
		MaxX = X > MaxX ? X : MaxX;
		MinY = Y < MinY ? Y : MinY;
		MaxY = Y > MaxY ? Y : MaxY;
		MinZ = Z < MinZ ? Z : MinZ;
		MaxZ = Z > MaxZ ? Z : MaxZ;
	}
	// Full widths are multiplied here, so the result is on the same scale as ExtentScore. A set
	// lying flat in this frame scores zero.
	return (MaxX - MinX) * (MaxY - MinY) * (MaxZ - MinZ);
}

// Keeps the eight smallest boxes, in ascending score; equal scores keep their order of arrival.
void OfferRotation(TArray<FBoxCandidate>& List, TConstArrayView<FVector> HullPoints, const FQuat& Rotation)
{
	FVector Min = Rotation.UnrotateVector(HullPoints[0]);
	FVector Max = Min;
	for (int32 Index = 1; Index < HullPoints.Num(); ++Index)
	{
		const FVector Local = Rotation.UnrotateVector(HullPoints[Index]);
		Min = Min.ComponentMin(Local);
		Max = Max.ComponentMax(Local);
	}
	FBoxCandidate Candidate;
	Candidate.Rotation = Rotation;
	Candidate.Extents = (Max - Min) * 0.5;
	// The midpoint is measured in the candidate's axes and rotated back, because the optimiser's
	// starting frame needs its origin in the points' own space.
	Candidate.Centre = Rotation.RotateVector((Max + Min) * 0.5);
	Candidate.Score = ExtentScore(Candidate.Extents);

	int32 Position = List.Num();
	for (int32 Index = 0; Index < List.Num(); ++Index)
	{
		// The strict comparison places a candidate after equal scores, so among ties the rotation
		// offered first ranks first.
		if (List[Index].Score > Candidate.Score)
		{
			Position = Index;
			break;
		}
	}
	// Reached with a full list and no worse entry in it, so the candidate is dropped.
	if (Position >= MaxCandidates)
	{
		return;
	}
	List.Insert(Candidate, Position);
	if (List.Num() > MaxCandidates)
	{
		List.SetNum(MaxCandidates);
	}
}

}

FVector FaceNormal(const FVector& A, const FVector& B, const FVector& C)
{
	const FVector Cross = (B - A) ^ (C - A);
	// Also serves as the degenerate test: repeated or collinear corners give zero, and the
	// function then returns a zero vector that callers must check for.
	const double Largest = FMath::Max3(FMath::Abs(Cross.X), FMath::Abs(Cross.Y), FMath::Abs(Cross.Z));
	// Scaling first keeps tiny but valid faces from underflowing the safe normal.
	if (!(Largest > 0.0) || !FMath::IsFinite(Largest))
	{
		return FVector(0.0, 0.0, 0.0);
	}
	return (Cross / Largest).GetSafeNormal();
}

// Keeps the X direction exactly and uses YAxis only to choose the plane, so the inputs need not be
// perpendicular. Y is rebuilt from Z and X to make the frame orthonormal.
FQuat RotationFromXY(const FVector& XAxis, const FVector& YAxis)
{
	const FVector NewX = XAxis.GetSafeNormal();
	const FVector Norm = SecondAxis(NewX, YAxis);
	const FVector NewZ = (NewX ^ Norm).GetSafeNormal();
	const FVector NewY = NewZ ^ NewX;
	return QuatFromFrame(NewX, NewY, NewZ);
}

// Keeps X exactly and bends Z to be perpendicular to it. The cross product order differs from
// RotationFromXY because Z cross X gives Y in a right-handed frame.
FQuat RotationFromXZ(const FVector& XAxis, const FVector& ZAxis)
{
	const FVector NewX = XAxis.GetSafeNormal();
	const FVector Norm = SecondAxis(NewX, ZAxis);
	const FVector NewY = (Norm ^ NewX).GetSafeNormal();
	const FVector NewZ = NewX ^ NewY;
	return QuatFromFrame(NewX, NewY, NewZ);
}

// Keeps Z exactly; the roll about it is arbitrary but repeatable. The optional outputs return the
// same X and Y axes the quaternion is built from, so a caller can place vertices without rotating
// them.
FQuat RotationFromZ(const FVector& ZAxis, FVector* OutX, FVector* OutY)
{
	const FVector NewZ = ZAxis.GetSafeNormal();
	const FVector Up = FMath::Abs(NewZ.Z) < AxisNearlyZ ? FVector(0.0, 0.0, 1.0) : FVector(1.0, 0.0, 0.0);
	const FVector NewX = (Up ^ NewZ).GetSafeNormal();
	const FVector NewY = NewZ ^ NewX;
	if (OutX)
	{
		*OutX = NewX;
	}
	if (OutY)
	{
		*OutY = NewY;
	}
	return QuatFromFrame(NewX, NewY, NewZ);
}

// Appends six unit axes: three principal directions, then the world axes. The principal ones are
// not sorted by spread. OutAxes is not cleared, so callers that read entries 0 to 2 must pass an
// empty array.
void PrincipalAxes(TConstArrayView<FVector> Points, TArray<FVector>& OutAxes)
{
	const int32 Num = Points.Num();
	double S[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
	if (Num > 0)
	{
		FVector Sum(0.0, 0.0, 0.0);
		for (const FVector& Point : Points)
		{
			Sum += Point;
		}
		const FVector Mean = Sum * (1.0 / static_cast<double>(Num));
		for (const FVector& Point : Points)
		{
			const FVector D = Point - Mean;
			for (int32 Row = 0; Row < 3; ++Row)
			{
				for (int32 Col = 0; Col < 3; ++Col)
				{
					// The sum is not divided by the point count, since scaling the whole matrix
					// leaves its eigenvectors unchanged.
					S[Row][Col] += D[Row] * D[Col];
				}
			}
		}
	}

	// Starts as the identity and collects every rotation, so its columns end up as the
	// eigenvectors.
	double V[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
	// Jacobi iteration: each pass zeroes the largest off-diagonal entry, which may bring back
	// smaller ones elsewhere. The cap bounds the work if the threshold is not reached.
	for (int32 Rotation = 0; Rotation < 24; ++Rotation)
	{
		int32 P = 0;
		int32 Q = 1;
		double Largest = FMath::Abs(S[0][1]);
		if (FMath::Abs(S[0][2]) > Largest)
		{
			P = 0;
			Q = 2;
			Largest = FMath::Abs(S[0][2]);
		}
		if (FMath::Abs(S[1][2]) > Largest)
		{
			P = 1;
			Q = 2;
			Largest = FMath::Abs(S[1][2]);
		}
		if (Largest < 1e-14)
		{
			break;
		}
		// Half this angle diagonalises the chosen 2 by 2 block. With both diagonal entries 2 and
		// the off-diagonal 1, Phi is 90 degrees, the turn is 45, and the diagonal becomes 1 and 3.
		const double Phi = FMath::Atan2(2.0 * S[P][Q], S[Q][Q] - S[P][P]);
		const double C = FMath::Cos(Phi * 0.5);
		const double Sn = FMath::Sin(Phi * 0.5);
		// Old values are saved first because both diagonal updates need all three.
		const double Spp = S[P][P];
		const double Sqq = S[Q][Q];
		const double Spq = S[P][Q];
		S[P][P] = C * C * Spp - 2.0 * C * Sn * Spq + Sn * Sn * Sqq;
		S[Q][Q] = Sn * Sn * Spp + 2.0 * C * Sn * Spq + C * C * Sqq;
		S[P][Q] = 0.0;
		S[Q][P] = 0.0;
		for (int32 R = 0; R < 3; ++R)
		{
			if (R != P && R != Q)
			{
				const double Srp = S[R][P];
				const double Srq = S[R][Q];
				S[R][P] = C * Srp - Sn * Srq;
				S[P][R] = S[R][P];
				S[R][Q] = Sn * Srp + C * Srq;
				S[Q][R] = S[R][Q];
			}
		}
		for (int32 R = 0; R < 3; ++R)
		{
			const double Vrp = V[R][P];
			const double Vrq = V[R][Q];
			V[R][P] = C * Vrp - Sn * Vrq;
			V[R][Q] = Sn * Vrp + C * Vrq;
		}
	}

	for (int32 Col = 0; Col < 3; ++Col)
	{
		OutAxes.Add(FVector(V[0][Col], V[1][Col], V[2][Col]).GetSafeNormal());
	}
	OutAxes.Add(FVector(1.0, 0.0, 0.0));
	OutAxes.Add(FVector(0.0, 1.0, 0.0));
	OutAxes.Add(FVector(0.0, 0.0, 1.0));
}

bool FindBoxRotation(TConstArrayView<FVector> Points, TFunctionRef<bool()> Poll, FQuat& OutRotation)
{
	using namespace UE::Geometry;

	const int32 Num = Points.Num();
	const bool bLarge = Num > SmallSetLimit;

	// Above the small-set limit the candidates are built on support points only,
	// so their cost does not grow with the input.
	TArray<FVector> Reduced;
	TArray<FVector> Axes;
	if (!bLarge)
	{
		Reduced.Append(Points.GetData(), Num);
	}
	else
	{
		PrincipalAxes(Points, Axes);
		const FVector A0 = Axes[0];
		const FVector A1 = Axes[1];
		const FVector A2 = Axes[2];
		TArray<FVector> Directions;
		// 26 directions come from the principal axes and their diagonals (9 + 8 + 9, leaving out
		// the zero vector), and 256 from the spiral below.
		Directions.Reserve(282);
		for (int32 A = -1; A <= 1; ++A)
		{
			for (int32 B = -1; B <= 1; ++B)
			{
				const FVector Planar = A0 * static_cast<double>(A) + A1 * static_cast<double>(B);
				Directions.Add((Planar - A2).GetSafeNormal());
				if (A != 0 || B != 0)
				{
					Directions.Add(Planar.GetSafeNormal());
				}
				Directions.Add((Planar + A2).GetSafeNormal());
			}
		}
		for (int32 L = 0; L < 256; ++L)
		{
			// Z falls in equal steps from 255/256 to -255/256 while the angle advances by a
			// constant, which spreads the directions over the sphere.
			const double Z = 1.0 - static_cast<double>(2 * L + 1) / 256.0;
			const double Theta = static_cast<double>(L) * 2.399963229728653;
			const double Rho = FMath::Sqrt(FMath::Max(0.0, 1.0 - Z * Z));
			Directions.Add(FVector(Rho * FMath::Cos(Theta), Rho * FMath::Sin(Theta), Z));
		}

		TArray<int32> Support;
		Support.Reserve(Directions.Num());
		FZMPointGrid Grid(Points);
		for (const FVector& Direction : Directions)
		{
			if (Poll())
			{
				return false;
			}
			Support.Add(Grid.Support(Direction));
		}
		// Several directions can pick the same point. Sorting makes the repeats adjacent, so
		// comparing with the previous index is enough to drop them.
		Support.Sort();
		int32 Previous = INDEX_NONE;
		for (const int32 Index : Support)
		{
			if (Index != Previous)
			{
				Reduced.Add(Points[Index]);
				Previous = Index;
			}
		}
	}

	TArray<FIndex3i> Faces;
	TArray<FVector> HullPoints;
	if (SolveHull(Reduced, Faces, -1))
	{
		for (const int32 Index : FaceVertices(Faces))
		{
			HullPoints.Add(Reduced[Index]);
		}
	}
	else
	{
		// Without a hull there are no faces to align to, so the search relies on the principal
		// frame and the angle grid, measured on all reduced points.
		Faces.Reset();
		HullPoints = Reduced;
	}

	if (!bLarge)
	{
		// Small sets take their axes from the hull points, so interior points do not bias them.
		// Large sets already filled Axes above.
		PrincipalAxes(HullPoints, Axes);
	}

	TArray<FBoxCandidate> List;
	const FQuat PrincipalFrame = RotationFromXY(Axes[0], Axes[1]);
	// Offered first, so the list is never empty and this frame wins ties.
	OfferRotation(List, HullPoints, PrincipalFrame);

	const int32 NumFaces = Faces.Num();
	const int32 FaceSteps = bLarge ? FMath::Min(NumFaces, MaxFaceCandidates) : NumFaces;
	for (int32 Step = 0; Step < FaceSteps; ++Step)
	{
		if (Poll())
		{
			return false;
		}
		// Spreads the capped steps evenly over all faces: with 300 faces and 128 steps, step 64
		// picks face 150. The 64-bit product avoids overflow, and with no faces the loop body does
		// not run.
		const FIndex3i& Face = Faces[static_cast<int32>(static_cast<int64>(Step) * NumFaces / FaceSteps)];
		const FVector Corners[3] = {Reduced[Face.A], Reduced[Face.B], Reduced[Face.C]};
		const FVector Normal = FaceNormal(Corners[0], Corners[1], Corners[2]);
		// FaceNormal returns a unit or a zero vector, and a unit vector has a component of at
		// least 0.57, so this skips just the degenerate faces.
		if (FMath::Abs(Normal.X) <= FlatNormalEpsilon && FMath::Abs(Normal.Y) <= FlatNormalEpsilon && FMath::Abs(Normal.Z) <= FlatNormalEpsilon)
		{
			continue;
		}
		for (int32 Edge = 0; Edge < 3; ++Edge)
		{
			const FVector Delta = Corners[(Edge + 1) % 3] - Corners[Edge];
			const double Largest = FMath::Max3(FMath::Abs(Delta.X), FMath::Abs(Delta.Y), FMath::Abs(Delta.Z));
			if (Largest == 0.0)
			{
				continue;
			}
			// Lays one box side flat on the face and another along this edge. Dividing by the
			// largest component first keeps very short edges from being lost in the safe
			// normalisation.
			OfferRotation(List, HullPoints, RotationFromXZ((Delta / Largest).GetSafeNormal(), Normal));
		}
	}

	// 54 fixed orientations cover sets whose hull faces and principal axes suggest poor boxes.
	for (const double Pitch : {0.0, 30.0, 60.0})
	{
		for (const double Yaw : {0.0, 30.0, 60.0, 90.0, 120.0, 150.0})
		{
			for (const double Roll : {0.0, 30.0, 60.0})
			{
				OfferRotation(List, HullPoints, FRotator(Pitch, Yaw, Roll).Quaternion());
			}
		}
	}

	// Large sets are judged on every point, not only on the support hull.
	FQuat Best = List[0].Rotation;
	double BestScore = List[0].Score;
	if (bLarge)
	{
		// The list was ranked on support points, which can miss extremes of the full set, so its
		// leader is measured again. The principal frame is compared too, since it may have been
		// pushed out of the list.
		BestScore = AllPointsVolume(Points, Best);
		const double PrincipalScore = AllPointsVolume(Points, PrincipalFrame);
		if (PrincipalScore < BestScore)
		{
			Best = PrincipalFrame;
			BestScore = PrincipalScore;
		}
	}

	const int32 NumHullPoints = HullPoints.Num();
	for (const FBoxCandidate& Candidate : List)
	{
		if (Poll())
		{
			return false;
		}
		// The optimiser starts from this box, so the centre and extents must belong to the same
		// rotation.
		const TOrientedBox3<double> Initial(TFrame3<double>(Candidate.Centre, Candidate.Rotation), Candidate.Extents);
		const TOrientedBox3<double> Refined = OptimizeOrientedBox3Points<double>(
			Initial, OptimiserIterations, NumHullPoints,
			[&HullPoints](int32 Index)
			{ return HullPoints[Index]; },
			[](int32)
			{ return true; },
			EBox3FitCriteria::Volume, nullptr);
		const FQuat RefinedRotation = static_cast<FQuat>(Refined.Frame.Rotation);
		// Scores must share one basis to be comparable: the full input for large sets, hull
		// extents for small ones.
		const double RefinedScore = bLarge ? AllPointsVolume(Points, RefinedRotation) : ExtentScore(Refined.Extents);
		if (RefinedScore < BestScore)
		{
			Best = RefinedRotation;
			BestScore = RefinedScore;
		}
		if (bLarge)
		{
			// For large sets the ranking may change on the full input, so each unrefined rotation
			// gets its own measurement. For small sets the best unrefined score is already
			// List[0]'s.
			const double OwnScore = AllPointsVolume(Points, Candidate.Rotation);
			if (OwnScore < BestScore)
			{
				Best = Candidate.Rotation;
				BestScore = OwnScore;
			}
		}
	}

	// Written only when the search completes; a cancelled search leaves the caller's rotation as
	// it was.
	OutRotation = Best;
	return true;
}
}
