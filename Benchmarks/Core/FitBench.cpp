// FZMFit::FitPoints for every hull type over growing point clouds.

#include "Fitting/ZMFit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace
{
	// A rotated, off-centre ellipsoid filled by an R2-like sequence: no two points alike,
	// so no fitter sees a degenerate or symmetric set.
	TArray<FVector> MakeCloud(int32 Count)
	{
		const FQuat Rotation(FVector(1.0, 2.0, 3.0).GetSafeNormal(), 0.7);
		TArray<FVector> Points;
		Points.Reserve(Count);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// Keeps the fractional part of a running multiple, so the cloud is the same on every
			// run: index 0 gives 0.5, index 1 gives 1.3192 and wraps to 0.3192.
			const double U = std::fmod(0.5 + Index * 0.8191725133961645, 1.0);
			const double V = std::fmod(0.5 + Index * 0.6710436067037893, 1.0);
			const double W = std::fmod(0.5 + Index * 0.5497004779019703, 1.0);
			const double Z = 2.0 * U - 1.0;
			const double Theta = 2.0 * 3.141592653589793 * V;
			const double Rho = std::sqrt(FMath::Max(0.0, 1.0 - Z * Z));
			// The cube root spreads points evenly through the volume instead of crowding the
			// centre: W = 0.125 gives R = 0.5, and a ball of half the radius holds one eighth of
			// the volume.
			const double R = std::cbrt(W);
			const FVector Local(R * Rho * std::cos(Theta) * 40.0, R * Rho * std::sin(Theta) * 15.0, R * Z * 8.0);
			Points.Add(Rotation.RotateVector(Local) + FVector(100.0, -20.0, 35.0));
		}
		return Points;
	}

	void BM_FitPoints(benchmark::State& State)
	{
		const EZMHullType Type = static_cast<EZMHullType>(State.range(0));
		const TArray<FVector> Points = MakeCloud(static_cast<int32>(State.range(1)));
		const FZMFitSettings Settings;
		for (auto _ : State)
		{
			FZMShape Shape;
			FString Error;
			const bool bOk = FZMFit::FitPoints(Points, Type, Settings, Shape, Error);
			// After SkipWithError the loop has to be left by hand, hence the break.
			if (!bOk)
			{
				State.SkipWithError(*Error);
				break;
			}
			benchmark::DoNotOptimize(Shape);
		}
		State.SetItemsProcessed(State.iterations() * State.range(1));
	}

	const char* const TypeNames[] = {"Convex", "Box", "Sphere", "Capsule", "Cylinder"};

	void Register()
	{
		// Type is both the index into TypeNames and the value cast to EZMHullType, so the table
		// must keep the enum's order.
		for (int64_t Type = 0; Type < 5; ++Type)
		{
			for (const int64_t Count : {int64_t(1000), int64_t(100000), int64_t(1000000)})
			{
				benchmark::RegisterBenchmark((std::string("FitPoints/") + TypeNames[Type]).c_str(), BM_FitPoints)
					->Args({Type, Count})
					->Unit(benchmark::kMillisecond);
			}
		}
	}

	// Initialising this constant runs Register before main; the comma operator then discards the
	// call and yields 0.
	const int Registered = (Register(), 0);
}
