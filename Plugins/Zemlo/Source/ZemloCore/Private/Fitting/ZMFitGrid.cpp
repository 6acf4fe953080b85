/*
 * Finds the extreme points of a cloud along a direction without scanning all of them. The
 * constructor sorts point indices into grid cells and stores a tight box for each occupied cell. A
 * query lets BestBoundCell write an upper bound per cell into Bounds, scans the most promising
 * cell, then visits only cells whose bound could still match the best value. Bounds is rewritten
 * by each query, so one grid must not serve two queries at once.
 */
#include "Fitting/ZMFitInternal.h"

#include <cmath>

namespace ZemloFit
{
FZMPointGrid::FZMPointGrid(TConstArrayView<FVector> InPoints)
	: Points(InPoints)
{
	const int32 Num = Points.Num();
	if (Num == 0)
	{
		return;
	}
	const FBox PointBounds(Points);
	const FVector& Min = PointBounds.Min;
	const FVector& Max = PointBounds.Max;
	MaxAbs = Min.GetAbs().ComponentMax(Max.GetAbs()).GetMax();

	// About 64 points to a cell for a filled cloud.
	const int32 Cells = FMath::Clamp(static_cast<int32>(std::cbrt(static_cast<double>(Num) / 64.0)), 1, 32);
	const FVector Size = Max - Min;
	// An axis without extent gets a scale of zero, which puts all points in its first layer and
	// avoids a division by zero.
	const FVector CellScale(
		Size.X > 0.0 ? Cells / Size.X : 0.0,
		Size.Y > 0.0 ? Cells / Size.Y : 0.0,
		Size.Z > 0.0 ? Cells / Size.Z : 0.0);
	// The largest coordinate scales to exactly Cells, one past the end; with 11 cells the clamp
	// turns 11 into 10.
	auto Coord = [Cells](double Value)
	{ return FMath::Clamp(static_cast<int32>(Value), 0, Cells - 1); };

	TArray<int32> CellOf;
	CellOf.SetNumUninitialized(Num);
	TArray<int32> Count;
	Count.Init(0, Cells * Cells * Cells + 1);
	for (int32 Index = 0; Index < Num; ++Index)
	{
		const FVector Local = (Points[Index] - Min) * CellScale;
		const int32 Cell = (Coord(Local.Z) * Cells + Coord(Local.Y)) * Cells + Coord(Local.X);
		CellOf[Index] = Cell;
		// Counts sit one slot to the right so that the running sum yields start offsets: cells of
		// 2, 0 and 3 points become 0, 2, 2, 5.
		++Count[Cell + 1];
	}
	for (int32 Cell = 1; Cell < Count.Num(); ++Cell)
	{
		Count[Cell] += Count[Cell - 1];
	}
	// Stable scatter: indices stay ascending inside a cell.
	Order.SetNumUninitialized(Num);
	// The scatter advances a copy, because Count must keep the cell starts for the loop below.
	TArray<int32> Fill = Count;
	for (int32 Index = 0; Index < Num; ++Index)
	{
		Order[Fill[CellOf[Index]]++] = Index;
	}

	for (int32 Cell = 0; Cell + 1 < Count.Num(); ++Cell)
	{
		if (Count[Cell + 1] == Count[Cell])
		{
			continue;
		}
		FVector CellMin = Points[Order[Count[Cell]]];
		FVector CellMax = CellMin;
		for (int32 Entry = Count[Cell]; Entry < Count[Cell + 1]; ++Entry)
		{
			CellMin = CellMin.ComponentMin(Points[Order[Entry]]);
			CellMax = CellMax.ComponentMax(Points[Order[Entry]]);
		}
		CellBegin.Add(Count[Cell]);
		CellEnd.Add(Count[Cell + 1]);
		CellCentre.Add((CellMin + CellMax) * 0.5);
		CellHalf.Add((CellMax - CellMin) * 0.5);
	}
	Bounds.SetNumUninitialized(CellBegin.Num());
}

int32 FZMPointGrid::BestBoundCell(const FVector& Direction, const FVector& Origin)
{
	const FVector AbsDirection = Direction.GetAbs();
	int32 BestCell = 0;
	for (int32 Cell = 0; Cell < CellBegin.Num(); ++Cell)
	{
		// Largest value the direction can reach in the cell's box. Centre offset (1,0,0), half
		// size (0.2,0.1,0) and direction (0.6,0.8,0) give 0.6 + 0.2 = 0.8.
		Bounds[Cell] = ((CellCentre[Cell] - Origin) | Direction) + (CellHalf[Cell] | AbsDirection);
		if (Bounds[Cell] > Bounds[BestCell])
		{
			BestCell = Cell;
		}
	}
	return BestCell;
}

void FZMPointGrid::ScanCell(int32 Cell, const FVector& Direction, int32& Best, double& BestDot) const
{
	for (int32 Entry = CellBegin[Cell]; Entry < CellEnd[Cell]; ++Entry)
	{
		const int32 Index = Order[Entry];
		const double Dot = Points[Index] | Direction;
		// Cells are not visited in index order, so ties must be settled by index here.
		if (Dot > BestDot || (Dot == BestDot && Index < Best))
		{
			BestDot = Dot;
			Best = Index;
		}
	}
}

int32 FZMPointGrid::Support(const FVector& Direction)
{
	// Covers the rounding of both the cell bounds and the dot products.
	const double Margin = 1e-9 * (MaxAbs + 1e-300);
	const int32 FirstCell = BestBoundCell(Direction, FVector(0.0, 0.0, 0.0));
	// Starts from a real point, so the grid must not be empty.
	int32 Best = Order[CellBegin[FirstCell]];
	double BestDot = Points[Best] | Direction;
	ScanCell(FirstCell, Direction, Best, BestDot);
	for (int32 Cell = 0; Cell < CellBegin.Num(); ++Cell)
	{
		// Cells that merely equal the best are scanned too, since they may hold a lower index.
		if (Cell != FirstCell && Bounds[Cell] + Margin >= BestDot)
		{
			ScanCell(Cell, Direction, Best, BestDot);
		}
	}
	return Best;
}

double FZMPointGrid::MaxOffset(const FVector& Normal, const FVector& Origin)
{
	// The origin's size counts as well, because subtracting it adds rounding of that magnitude.
	const double Margin = 1e-9 * (MaxAbs + Origin.GetAbsMax() + 1e-300);
	auto ScanMax = [this, &Normal, &Origin](int32 Cell, double Best)
	{
		for (int32 Entry = CellBegin[Cell]; Entry < CellEnd[Cell]; ++Entry)
		{
			Best = FMath::Max(Best, Normal | (Points[Order[Entry]] - Origin));
		}
		return Best;
	};
	const int32 FirstCell = BestBoundCell(Normal, Origin);
	double Best = ScanMax(FirstCell, TNumericLimits<double>::Lowest());
	for (int32 Cell = 0; Cell < CellBegin.Num(); ++Cell)
	{
		if (Cell != FirstCell && Bounds[Cell] + Margin >= Best)
		{
			Best = ScanMax(Cell, Best);
		}
	}
	return Best;
}
}
