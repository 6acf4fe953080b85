/*
 * Holds the shared pieces around a decomposition run: a cancel token that combines a flag with an
 * optional deadline, a hash over result shapes, and the quality presets with the range check for
 * settings. Preset only fills in a settings record and does not validate it; AreSettingsValid is a
 * separate call. The hash walks shapes and vertices in array order, so it identifies an exact
 * output rather than an equivalent one.
 */
#include "Decomposition/ZMDecomposition.h"

#include "Decomposition/ZMSettingsCheck.h"
#include "HAL/PlatformTime.h"

#include <cmath>

#include <cstring>

FZMCancelToken::FZMCancelToken()
	: Flag(MakeShared<std::atomic<bool>, ESPMode::ThreadSafe>(false))
{
}

void FZMCancelToken::Cancel() const
{
	// Release pairs with the acquire loads below: a thread that sees the flag set also sees what
	// the cancelling thread wrote before it.
	Flag->store(true, std::memory_order_release);
}

bool FZMCancelToken::IsCancelRequested() const
{
	return Flag->load(std::memory_order_acquire);
}

bool FZMCancelToken::IsCancelled() const
{
	if (Flag->load(std::memory_order_acquire))
	{
		return true;
	}
	// Also false for a NaN deadline, which fails the comparison.
	if (!(Deadline > 0.0))
	{
		return false;
	}
	return FPlatformTime::Seconds() >= Deadline;
}

// Looks at the deadline alone, so a token cancelled by its flag still reports the time left.
// Without a deadline the result is the largest double, and a passed deadline gives 0.
double FZMCancelToken::GetRemainingSeconds() const
{
	if (!(Deadline > 0.0))
	{
		return TNumericLimits<double>::Max();
	}
	return FMath::Max(0.0, Deadline - FPlatformTime::Seconds());
}

// The budget runs from this call, and calling again restarts it. Zero, a negative value or NaN
// stores 0, which the readers take as no deadline.
void FZMCancelToken::SetTimeBudget(double Seconds)
{
	// An infinite budget gives an infinite deadline, which the clock never reaches.
	Deadline = Seconds > 0.0 ? FPlatformTime::Seconds() + Seconds : 0.0;
}

namespace
{
	constexpr uint64 HashStart = 0x14650fb0739d0383ull;
	constexpr uint64 HashPrime = 0x100000001b3ull;

	void HashBytes(uint64& State, const void* Data, SIZE_T Count)
	{
		const uint8* Bytes = static_cast<const uint8*>(Data);
		for (SIZE_T Index = 0; Index < Count; ++Index)
		{
			State = (State ^ Bytes[Index]) * HashPrime;
		}
	}

	void HashCount(uint64& State, int32 Count)
	{
		// Sign-extended to 64 bits, little-endian.
		const uint64 Wide = static_cast<uint64>(static_cast<int64>(Count));
		uint8 Bytes[8];
		for (int32 Index = 0; Index < 8; ++Index)
		{
			// Lowest byte first, whatever the machine's byte order: 258 becomes 2, 1, then six
			// zeros.
			Bytes[Index] = static_cast<uint8>(Wide >> (8 * Index));
		}
		HashBytes(State, Bytes, sizeof(Bytes));
	}
}

uint64 FZMCollisionResult::HashShapes(TConstArrayView<FZMShape> Shapes)
{
	static_assert(sizeof(FVector) == 3 * sizeof(double), "vertices hash as three packed doubles");
	uint64 State = HashStart;
	HashCount(State, Shapes.Num());
	for (const FZMShape& Shape : Shapes)
	{
		// The count marks where each shape ends. Without it, shapes of 4 and 5 vertices would hash
		// like 5 and 4 with the same coordinates.
		HashCount(State, Shape.Vertices.Num());
		for (const FVector& Vertex : Shape.Vertices)
		{
			// Raw bits are hashed, so 0.0 and -0.0 give different hashes although they compare
			// equal.
			const double Coordinates[3] = {Vertex.X, Vertex.Y, Vertex.Z};
			HashBytes(State, Coordinates, sizeof(Coordinates));
		}
	}
	return State;
}

FZMDecompositionSettings FZMDecomposition::Preset(EZMQualityPreset Preset)
{
	FZMDecompositionSettings Settings;
	switch (Preset)
	{
	case EZMQualityPreset::Draft:
		Settings.Threshold = 0.1;
		Settings.MaxHulls = 12;
		Settings.SampleResolution = 500;
		Settings.SearchIterations = 20;
		break;
	case EZMQualityPreset::Balanced:
		break;
	case EZMQualityPreset::Precise:
		Settings.Threshold = 0.025;
		Settings.MaxHulls = 64;
		Settings.SampleResolution = 500;
		Settings.SearchDepth = 4;
		break;
	case EZMQualityPreset::Turbo:
		// No registry of this system holds "Vantok"; the driver falls back to "CoACD" with a warning.
		Settings.BackendName = FName(TEXT("Vantok"));
		break;
	default:
		break;
	}
	return Settings;
}

const TCHAR* const ZMDecomposition::InvalidSettingsText = TEXT("Invalid decomposition settings.");

namespace
{
	bool IsFiniteNonNegative(double Value)
	{
		// Negative zero passes: it compares equal to zero.
		return std::isfinite(Value) && Value >= 0.0;
	}
}

bool ZMDecomposition::AreSettingsValid(const FZMDecompositionSettings& Settings)
{
	// Integer limits are inclusive. The finite tests also reject NaN and infinity; Threshold and
	// NegativeSpaceRadius must exceed zero, while the tolerances and MinVolume may be zero.
	// BackendName is not examined.
	return Settings.MaxHulls >= 1 && Settings.MaxHulls <= 1024 && Settings.MaxVertices >= 4 && Settings.MaxVertices <= 255 && std::isfinite(Settings.Threshold) && Settings.Threshold > 0.0 && Settings.Threshold <= 1.0 && Settings.SampleResolution >= 100 && Settings.SampleResolution <= 1000000 && Settings.SearchIterations >= 1 && Settings.SearchIterations <= 10000 && Settings.SearchDepth >= 1 && Settings.SearchDepth <= 10 && IsFiniteNonNegative(Settings.PrimitiveTolerance) && IsFiniteNonNegative(Settings.MergeTolerance) && IsFiniteNonNegative(Settings.MinVolume) && std::isfinite(Settings.NegativeSpaceRadius) && Settings.NegativeSpaceRadius > 0.0;
}
