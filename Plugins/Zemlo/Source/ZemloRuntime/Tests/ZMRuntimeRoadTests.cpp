/*
 * Runs the same five tests on a dynamic, a static and a procedural cube and checks both the
 * returned result and the collision left on the target. Generate picks the library call by the
 * test parameter and keeps its target for the whole test, so a second call meets the collision of
 * the first. It also sets the component that Setup and the traces read, so it has to run before
 * either.
 */
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMAsyncTestKit.h"
#include "ZMRuntimeTestKit.h"

#include <gtest/gtest.h>

// The whole synchronous road on the packaged checks' cube, through the decomposition driver.

using namespace ZMRuntimeTestKit;

namespace
{
	class RuntimeRoad : public FRuntimeWorldTest, public ::testing::WithParamInterface<ETargetKind>
	{
	protected:
		/** Builds the target and runs the wrapper that belongs to its kind. */
		bool Generate(const FZMRuntimeSettings& Settings, FZMCollisionResult& Result)
		{
			switch (GetParam())
			{
			case ETargetKind::Dynamic:
				// Made on the first call only: with a fresh cube on each call, the checks that an
				// earlier collision survives would have nothing to look at.
				Dynamic = Dynamic ? Dynamic : MakeDynamicCube();
				Traced = Dynamic;
				return UZMRuntimeCollisionLibrary::GenerateForDynamicMesh(Dynamic, Settings, Result);
			case ETargetKind::Static:
				Static = Static ? Static : MakeStaticCube();
				// A static mesh is an asset with no place in the world, so a component that shows
				// it stands in for the trace and for Setup.
				Traced = Traced ? Traced : ShowStaticMesh(Static);
				return UZMRuntimeCollisionLibrary::GenerateForStaticMesh(Static, Settings, Result);
			case ETargetKind::Procedural:
			// Shares the default label, so every path through the switch returns a value.
			default:
				Procedural = Procedural ? Procedural : MakeProceduralCube();
				Traced = Procedural;
				return UZMRuntimeCollisionLibrary::GenerateForProceduralMesh(Procedural, 0, Settings, Result);
			}
		}

		// Dereferences Traced, which stays null until Generate has run.
		UBodySetup* Setup() const { return Traced->GetBodySetup(); }

		// Leads to the CoACD backend, where untouched default settings end in PrimitiveFirst for
		// this cube.
		static FZMRuntimeSettings Draft()
		{
			FZMRuntimeSettings Settings;
			Settings.Decomposition = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Draft);
			return Settings;
		}

		UDynamicMeshComponent* Dynamic = nullptr;
		UStaticMesh* Static = nullptr;
		UProceduralMeshComponent* Procedural = nullptr;
		// The target itself for dynamic and procedural meshes, the showing component for a static
		// one.
		UPrimitiveComponent* Traced = nullptr;
	};
}

TEST_P(RuntimeRoad, PrimitiveFirstKeepsTheCubeAsOneBoxThatATraceHits)
{
	FZMCollisionResult Result;
	ASSERT_TRUE(Generate(FZMRuntimeSettings(), Result)) << *Result.Error;
	EXPECT_EQ(Result.BackendUsed, FName(TEXT("PrimitiveFirst")));
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	ASSERT_NE(Setup(), nullptr);
	if (GetParam() == ETargetKind::Procedural)
	{
		ASSERT_EQ(Setup()->AggGeom.ConvexElems.Num(), 1) << "a procedural target stores the box as its eight corners";
		EXPECT_EQ(Setup()->AggGeom.ConvexElems[0].VertexData.Num(), 8);
	}
	else
	{
		EXPECT_EQ(Setup()->AggGeom.BoxElems.Num(), 1);
	}
	// The total over all element types rules out a second shape of another type beside the
	// expected one.
	EXPECT_EQ(Setup()->AggGeom.GetElementCount(), 1);
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Traced, Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 0.5);
}

TEST_P(RuntimeRoad, DraftCoACDGivesOneCookedConvexThatATraceHits)
{
	FZMCollisionResult Result;
	ASSERT_TRUE(Generate(Draft(), Result)) << *Result.Error;
	EXPECT_EQ(Result.BackendUsed, FName(TEXT("CoACD")));
	ASSERT_NE(Setup(), nullptr);
	ASSERT_EQ(Setup()->AggGeom.ConvexElems.Num(), 1);
	EXPECT_EQ(Setup()->AggGeom.GetElementCount(), 1);
	EXPECT_TRUE(Setup()->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Traced, Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1.0);
}

TEST_P(RuntimeRoad, AnUnfinishedRoadNamesItsOutcomeAndLeavesThePreviousCollision)
{
	FZMCollisionResult Result;
	// Leaves a good hull on the target, which both cases below must find untouched.
	ASSERT_TRUE(Generate(Draft(), Result)) << *Result.Error;
	struct FCase
	{
		const char* Name;
		bool bCancelled;
		const TCHAR* Error;
	};
	for (const FCase& Case : {FCase{"tiny budget", true, TEXT("Collision generation was cancelled or exceeded its time budget.")},
			 FCase{"backend gave nothing", false, TEXT("Collision generation produced no collision.")}})
	{
		SCOPED_TRACE(Case.Name);
		FZMRuntimeSettings Settings = Draft();
		if (Case.bCancelled)
		{
			// Tiny but above zero: a budget of zero would mean no deadline at all.
			Settings.TimeBudgetSeconds = 1e-12;
			// A standing driven clock never reaches the deadline; the real one passes it at once.
			Clock.reset();
		}
		else
		{
			// Neither shapes, nor an error, nor a cancellation: the road names the outcome itself.
			ZMAsyncTestKit::Scripted().SetBody([](const FZMDecompRequest&)
				{ return FZMCollisionResult(); });
			Settings.Decomposition.BackendName = ZMAsyncTestKit::ScriptedBackendId;
		}
		EXPECT_FALSE(Generate(Settings, Result));
		if (Case.bCancelled)
		{
			Clock.emplace();
		}
		// The scripted backend is reached through a shared accessor, so its body is taken away
		// before it can serve another test.
		ZMAsyncTestKit::Scripted().SetBody(nullptr);
		EXPECT_EQ(Result.bCancelled, Case.bCancelled);
		EXPECT_EQ(Result.Error, FString(Case.Error));
		// In the first case Result comes in with the hull of the good run, so zero shapes shows
		// that it was reset.
		EXPECT_EQ(Result.Shapes.Num(), 0);
		ASSERT_EQ(Setup()->AggGeom.ConvexElems.Num(), 1);
		FHitResult Hit;
		EXPECT_TRUE(TraceDown(Traced, Hit));
	}
}

TEST_P(RuntimeRoad, AFailedCookThroughTheRoadRemovesTheShapesAndKeepsThePreviousCollision)
{
	FZMCollisionResult Result;
	ASSERT_TRUE(Generate(Draft(), Result)) << *Result.Error;
	// Kept only to compare addresses: the same address after the failure means the old cooked mesh
	// itself is in place, not an equal one cooked again.
	const Chaos::FConvex* Previous = Setup()->AggGeom.ConvexElems[0].GetChaosConvexMesh().Get();
	{
		// The inner scope ends the fault before the checks and the trace below.
		FScopedBodySetupCookFault Fault(EBodySetupCookFault::CookFailed);
		EXPECT_FALSE(Generate(Draft(), Result));
	}
	EXPECT_EQ(Result.Error, FString(TEXT("The platform failed to cook the generated collision.")));
	EXPECT_EQ(Result.Shapes.Num(), 0) << "a failed apply is never taken for a success";
	ASSERT_EQ(Setup()->AggGeom.GetElementCount(), 1);
	EXPECT_EQ(Setup()->AggGeom.ConvexElems[0].GetChaosConvexMesh().Get(), Previous) << "the earlier cooked hull is back";
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Traced, Hit)) << "and the trace still hits it";
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1.0);
}

TEST_P(RuntimeRoad, AZeroBudgetRunsWithoutADeadline)
{
	FZMRuntimeSettings Settings = Draft();
	Settings.TimeBudgetSeconds = 0.0;
	FZMCollisionResult Result;
	EXPECT_TRUE(Generate(Settings, Result)) << *Result.Error;
	EXPECT_FALSE(Result.bCancelled);
}

INSTANTIATE_TEST_SUITE_P(Cube, RuntimeRoad, ::testing::Values(ETargetKind::Dynamic, ETargetKind::Static, ETargetKind::Procedural), TargetKindName);
