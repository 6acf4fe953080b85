#pragma once

// Shared fixtures of the engine stand-in's tests: a game world per test, a primitive
// component carrying its own body setup, and cube geometry.

#include "Components/PrimitiveComponent.h"
#include "Engine/World.h"
#include "PhysicsEngine/BodySetup.h"

#include <gtest/gtest.h>

namespace ZMEngineTest
{
	/** A primitive whose body is built from the body setup it holds. */
	class UTestBodyComponent : public UPrimitiveComponent
	{
	public:
		UTestBodyComponent() { Setup = NewObject<UBodySetup>(this); }
		UBodySetup* GetBodySetup() override { return Setup; }
		void AddReferencedObjects(FReferenceCollector& Collector) override
		{
			UPrimitiveComponent::AddReferencedObjects(Collector);
			Collector.AddReferencedObject(Setup);
		}
		UBodySetup* Setup = nullptr;
	};

	/** The eight corners of an axis-aligned cube of the given half size about the origin. */
	inline TArray<FVector> CubeCorners(double Half)
	{
		TArray<FVector> Corners;
		for (int32 I = 0; I < 8; ++I)
		{
			Corners.Add(FVector(I & 1 ? Half : -Half, I & 2 ? Half : -Half, I & 4 ? Half : -Half));
		}
		return Corners;
	}

	/** An aggregate holding one convex element: the cube of the given half size about the origin (uncooked). */
	inline FKAggregateGeom ConvexCube(double Half)
	{
		FKAggregateGeom Geom;
		Geom.ConvexElems.AddDefaulted();
		Geom.ConvexElems[0].VertexData = CubeCorners(Half);
		return Geom;
	}

	/** One shape of each kind whose top lies 100 cm above its centre: a 200 cm box, a sphere, a capsule and a convex cube. */
	struct FShapeKindCase
	{
		const char* Name;
		FKAggregateGeom Geom;
	};
	inline TArray<FShapeKindCase> EveryShapeKind()
	{
		TArray<FShapeKindCase> Cases;
		Cases.Add({"box", {}});
		Cases.Last().Geom.BoxElems.Add(FKBoxElem(200.0f));
		Cases.Add({"sphere", {}});
		Cases.Last().Geom.SphereElems.Add(FKSphereElem(100.0f));
		Cases.Add({"capsule", {}});
		Cases.Last().Geom.SphylElems.Add(FKSphylElem(50.0f, 100.0f));
		Cases.Add({"convex", ConvexCube(100.0)});
		return Cases;
	}

	/** Downward trace through a component at (X, Y), from z 1400 to z 600, simple collision only. */
	inline bool TraceDown(UPrimitiveComponent* Component, FHitResult& Hit, double X = 0.0, double Y = 0.0)
	{
		return Component->LineTraceComponent(Hit, FVector(X, Y, 1400.0), FVector(X, Y, 600.0), FCollisionQueryParams());
	}

	/** A game world per test, destroyed and collected afterwards. */
	class FWorldTest : public ::testing::Test
	{
	protected:
		void SetUp() override { World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("TestWorld"))); }
		void TearDown() override
		{
			World->DestroyWorld(false);
			CollectGarbage();
		}

		/** A registered body component in the world at Location whose setup holds Geom, cooked. */
		UTestBodyComponent* MakeBody(const FKAggregateGeom& Geom, const FVector& Location = FVector(0.0, 0.0, 1000.0))
		{
			UTestBodyComponent* Component = NewObject<UTestBodyComponent>(World);
			Component->SetWorldLocation(Location);
			Component->Setup->AggGeom = Geom;
			Component->Setup->CreatePhysicsMeshes();
			Component->RegisterComponent();
			return Component;
		}

		UWorld* World = nullptr;
	};
}
