/*
 * Pins down which decomposition settings AreSettingsValid accepts and which it refuses. One table
 * walks the limits of the settings: each row edits a default-constructed FZMDecompositionSettings
 * and states the verdict expected for it. Rows mostly come in pairs on either side of a limit, so
 * moving a limit by one step or swapping an inclusive bound for an exclusive one fails a named
 * row. A second test feeds the built-in presets through the same check, so tightening a limit past
 * a preset's values shows up here too.
 */
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMSettingsCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

TEST(ZMSettingsCheck, BoundaryTable)
{
	using FEdit = std::function<void(FZMDecompositionSettings&)>;
	constexpr double Inf = std::numeric_limits<double>::infinity();
	constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
	// The negative number closest to zero. It must be refused while -0.0 is accepted, because -0.0
	// compares equal to 0; a check with a small tolerance around zero would let both through.
	const double TinyNegative = -std::numeric_limits<double>::denorm_min();
	struct FCase
	{
		const char* Label;
		// Changes only the fields under test and leaves the rest at their defaults.
		FEdit Edit;
		bool bValid;
	};
	// The rows give closed ranges for the integers, for example 1 to 1024 for MaxHulls and 4 to
	// 255 for MaxVertices. Threshold must lie above 0 and at most 1. NegativeSpaceRadius must be
	// finite and above 0, even when bProtectNegativeSpace is off.
	const FCase Cases[] = {
		{"defaults", [](FZMDecompositionSettings&) {}, true},
		{"MaxHulls 1", [](auto& S)
			{ S.MaxHulls = 1; },
			true},
		{"MaxHulls 0", [](auto& S)
			{ S.MaxHulls = 0; },
			false},
		{"MaxHulls 1024", [](auto& S)
			{ S.MaxHulls = 1024; },
			true},
		{"MaxHulls 1025", [](auto& S)
			{ S.MaxHulls = 1025; },
			false},
		{"MaxVertices 4", [](auto& S)
			{ S.MaxVertices = 4; },
			true},
		{"MaxVertices 3", [](auto& S)
			{ S.MaxVertices = 3; },
			false},
		{"MaxVertices 255", [](auto& S)
			{ S.MaxVertices = 255; },
			true},
		{"MaxVertices 256", [](auto& S)
			{ S.MaxVertices = 256; },
			false},
		{"Threshold 1", [](auto& S)
			{ S.Threshold = 1.0; },
			true},
		{"Threshold smallest positive", [](auto& S)
			{ S.Threshold = std::numeric_limits<double>::denorm_min(); },
			true},
		{"Threshold 0", [](auto& S)
			{ S.Threshold = 0.0; },
			false},
		{"Threshold negative", [](auto& S)
			{ S.Threshold = -0.05; },
			false},
		{"Threshold 1.0000001", [](auto& S)
			{ S.Threshold = 1.0000001; },
			false},
		{"Threshold infinite", [=](auto& S)
			{ S.Threshold = Inf; },
			false},
		{"Threshold NaN", [=](auto& S)
			{ S.Threshold = NaN; },
			false},
		{"SampleResolution 99", [](auto& S)
			{ S.SampleResolution = 99; },
			false},
		{"SampleResolution 100", [](auto& S)
			{ S.SampleResolution = 100; },
			true},
		{"SampleResolution 1000000", [](auto& S)
			{ S.SampleResolution = 1000000; },
			true},
		{"SampleResolution 1000001", [](auto& S)
			{ S.SampleResolution = 1000001; },
			false},
		{"SearchIterations 0", [](auto& S)
			{ S.SearchIterations = 0; },
			false},
		{"SearchIterations 1", [](auto& S)
			{ S.SearchIterations = 1; },
			true},
		{"SearchIterations 10000", [](auto& S)
			{ S.SearchIterations = 10000; },
			true},
		{"SearchIterations 10001", [](auto& S)
			{ S.SearchIterations = 10001; },
			false},
		{"SearchDepth 0", [](auto& S)
			{ S.SearchDepth = 0; },
			false},
		{"SearchDepth 1", [](auto& S)
			{ S.SearchDepth = 1; },
			true},
		{"SearchDepth 10", [](auto& S)
			{ S.SearchDepth = 10; },
			true},
		{"SearchDepth 11", [](auto& S)
			{ S.SearchDepth = 11; },
			false},
		{"PrimitiveTolerance 0", [](auto& S)
			{ S.PrimitiveTolerance = 0.0; },
			true},
		{"PrimitiveTolerance negative", [](auto& S)
			{ S.PrimitiveTolerance = -0.25; },
			false},
		{"PrimitiveTolerance infinite", [=](auto& S)
			{ S.PrimitiveTolerance = Inf; },
			false},
		{"MergeTolerance -0", [](auto& S)
			{ S.MergeTolerance = -0.0; },
			true},
		{"MergeTolerance smallest negative subnormal", [=](auto& S)
			{ S.MergeTolerance = TinyNegative; },
			false},
		{"MergeTolerance NaN", [=](auto& S)
			{ S.MergeTolerance = NaN; },
			false},
		{"MinVolume 0", [](auto& S)
			{ S.MinVolume = 0.0; },
			true},
		{"MinVolume negative", [](auto& S)
			{ S.MinVolume = -1e-9; },
			false},
		{"MinVolume infinite", [=](auto& S)
			{ S.MinVolume = Inf; },
			false},
		{"NegativeSpaceRadius 0 with protection off", [](auto& S)
			{ S.NegativeSpaceRadius = 0.0; S.bProtectNegativeSpace = false; },
			false},
		{"NegativeSpaceRadius tiny", [](auto& S)
			{ S.NegativeSpaceRadius = 1e-300; },
			true},
		{"NegativeSpaceRadius NaN", [=](auto& S)
			{ S.NegativeSpaceRadius = NaN; },
			false},
		{"NegativeSpaceRadius infinite", [=](auto& S)
			{ S.NegativeSpaceRadius = Inf; },
			false},
		// Not checked here: the backend id, the seed and the walkable-clearance numbers.
		{"unknown backend", [](auto& S)
			{ S.BackendName = FName(TEXT("NoSuchBackend")); },
			true},
		{"negative seed", [](auto& S)
			{ S.Seed = -7; },
			true},
		{"walkable numbers", [=](auto& S)
			{ S.WalkableSlopeDegrees = NaN; S.WalkableMaxSamples = -1; S.WalkableClearanceHeight = -5.0; },
			true},
	};
	for (const FCase& Case : Cases)
	{
		// Built anew for each row so that edits do not pile up. The "defaults" row passes, so a
		// refusal in another row comes from its own edit.
		FZMDecompositionSettings Settings;
		Case.Edit(Settings);
		EXPECT_EQ(ZMDecomposition::AreSettingsValid(Settings), Case.bValid) << Case.Label;
	}
	// Compares the characters, not the pointers, so rewording the message fails here.
	EXPECT_STREQ(ZMDecomposition::InvalidSettingsText, "Invalid decomposition settings.");
}

TEST(ZMSettingsCheck, EveryPresetPasses)
{
	for (const EZMQualityPreset Preset : {EZMQualityPreset::Draft, EZMQualityPreset::Balanced, EZMQualityPreset::Precise, EZMQualityPreset::Turbo})
	{
		// The cast prints the preset's number on failure, since a scoped enum has no stream output
		// of its own.
		EXPECT_TRUE(ZMDecomposition::AreSettingsValid(FZMDecomposition::Preset(Preset))) << static_cast<int32>(Preset);
	}
}
