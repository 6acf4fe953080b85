#pragma once

// Fixtures of the runtime service's tests: a game world with a game instance whose game
// thread is the test's main thread, a driven platform clock and a ticking loop; the packaged
// checks' cube as a dynamic-mesh, procedural-mesh and run-time static-mesh target; shapes
// for applying; a downward trace; a way to call from a worker thread; and calls of reflected
// functions by name, as a graph makes them.

#include "CoreMinimal.h"
#include "CoreGlobals.h"
#include "Components/DynamicMeshComponent.h"
#include "Containers/Ticker.h"
#include "Components/StaticMeshComponent.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Engine/GameInstance.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Geometry/ZMMeshData.h"
#include "MeshDescription.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"
#include "StaticMeshAttributes.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMRuntimeJobQueue.h"
#include "ZMTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

namespace ZMRuntimeTestKit
{
	/** The cube of the packaged checks: 200 cm across about its origin, outward-facing in the engine's convention. */
	inline const TArray<FVector>& CubeVertices()
	{
		static const TArray<FVector> Vertices = {FVector(-100, -100, -100), FVector(100, -100, -100), FVector(100, 100, -100), FVector(-100, 100, -100),
			FVector(-100, -100, 100), FVector(100, -100, 100), FVector(100, 100, 100), FVector(-100, 100, 100)};
		return Vertices;
	}

	inline const TArray<int32>& CubeIndices()
	{
		static const TArray<int32> Indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
		return Indices;
	}

	/**
	 * A world, its game instance, a driven clock and a host actor for one test; the targets are
	 * made with the host as outer, as the packaged checks make them with the game mode, so the
	 * collector keeps the components. The world is destroyed and collected afterwards.
	 */
	class FRuntimeWorldTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Clock.emplace();
			World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("RuntimeTestWorld")));
			GameInstance = NewObject<UGameInstance>();
			GameInstance->AddToRoot();
			World->SetGameInstance(GameInstance);
			World->BeginPlay();
			Host = World->SpawnActor<AActor>();
		}

		void TearDown() override
		{
			World->DestroyWorld(false);
			GameInstance->RemoveFromRoot();
			CollectGarbage();
			Clock.reset();
		}

		/** One frame: the clock moves on by DeltaSeconds and the world ticks. */
		void Tick(float DeltaSeconds = 1.0f / 60.0f)
		{
			Clock->Advance(DeltaSeconds);
			World->Tick(LEVELTICK_All, DeltaSeconds);
		}

		/** One frame: the driven clock and the world move on, then the core ticker runs. */
		void RunFrame()
		{
			Tick();
			FTSTicker::GetCoreTicker().Tick(1.0f / 60.0f);
		}

		/** Runs frames until Done holds or TimeoutSeconds of wall time pass; returns Done(). */
		template <typename PredicateType>
		bool PumpUntil(PredicateType&& Done, double TimeoutSeconds = 20.0)
		{
			const auto Begin = std::chrono::steady_clock::now();
			while (!Done())
			{
				if (std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count() > TimeoutSeconds)
				{
					return Done();
				}
				RunFrame();
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
			return true;
		}

		/** Ticks until Done returns true or MaxFrames have run; returns Done's last answer. */
		template <typename PredicateType>
		bool TickUntil(PredicateType Done, int32 MaxFrames = 600)
		{
			for (int32 Frame = 0; Frame < MaxFrames && !Done(); ++Frame)
			{
				Tick();
			}
			return Done();
		}

		/** The dynamic target: registered at (0, 0, 1000), query and physics collision, blocking every channel. */
		UDynamicMeshComponent* MakeDynamicCube()
		{
			UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(Host, FName(TEXT("RuntimeCollisionTarget")));
			Component->SetWorldLocation(FVector(0.0, 0.0, 1000.0));
			Component->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
			Component->SetCollisionResponseToAllChannels(ECR_Block);
			Component->RegisterComponent();
			UE::Geometry::FDynamicMesh3 Mesh;
			Mesh.EnableTriangleGroups();
			for (const FVector& Vertex : CubeVertices())
			{
				Mesh.AppendVertex(Vertex);
			}
			for (int32 T = 0; T < CubeIndices().Num(); T += 3)
			{
				Mesh.AppendTriangle(CubeIndices()[T], CubeIndices()[T + 1], CubeIndices()[T + 2], 0);
			}
			Component->SetMesh(MoveTemp(Mesh));
			return Component;
		}

		/** The procedural target: registered at (0, 0, 1000), section 0 holding the cube, without collision creation. */
		UProceduralMeshComponent* MakeProceduralCube()
		{
			UProceduralMeshComponent* Component = NewObject<UProceduralMeshComponent>(Host, FName(TEXT("RuntimeProceduralTarget")));
			Component->SetWorldLocation(FVector(0.0, 0.0, 1000.0));
			Component->RegisterComponent();
			Component->CreateMeshSection(0, CubeVertices(), CubeIndices(), {}, {}, {}, {}, false);
			return Component;
		}

		/** The transient static mesh, CPU-readable, built from one description of the cube; Outer defaults to the host. */
		UStaticMesh* MakeStaticCube(UObject* Outer = nullptr, EObjectFlags Flags = RF_Transient)
		{
			FMeshDescription Description;
			FStaticMeshAttributes Attributes(Description);
			Attributes.Register();
			TArray<FVertexID> Vertices;
			for (const FVector& Vertex : CubeVertices())
			{
				Vertices.Add(Description.CreateVertex());
				Attributes.GetVertexPositions()[Vertices.Last()] = FVector3f(float(Vertex.X), float(Vertex.Y), float(Vertex.Z));
			}
			Attributes.GetVertexInstanceUVs().SetNumChannels(1);
			const FPolygonGroupID Group = Description.CreatePolygonGroup();
			Attributes.GetPolygonGroupMaterialSlotNames()[Group] = FName(TEXT("Default"));
			for (int32 T = 0; T < CubeIndices().Num(); T += 3)
			{
				const FVector A = CubeVertices()[CubeIndices()[T]];
				const FVector B = CubeVertices()[CubeIndices()[T + 1]];
				const FVector C = CubeVertices()[CubeIndices()[T + 2]];
				const FVector Normal = ((B - A) ^ (C - A)).GetSafeNormal();
				TArray<FVertexInstanceID> Corners;
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					Corners.Add(Description.CreateVertexInstance(Vertices[CubeIndices()[T + Corner]]));
					Attributes.GetVertexInstanceNormals()[Corners.Last()] = FVector3f(float(Normal.X), float(Normal.Y), float(Normal.Z));
					Attributes.GetVertexInstanceUVs().Set(Corners.Last(), 0, FVector2f(0.0f, 0.0f));
				}
				Description.CreatePolygon(Group, Corners);
			}
			UStaticMesh* Mesh = NewObject<UStaticMesh>(Outer ? Outer : Host, NAME_None, Flags);
			Mesh->bAllowCPUAccess = true;
			FBuildMeshDescriptionsParams Params;
			Params.bFastBuild = true;
			Params.bAllowCpuAccess = true;
			Params.bMarkPackageDirty = false;
			Params.bCommitMeshDescription = false;
			EXPECT_TRUE(Mesh->BuildFromMeshDescriptions({&Description}, Params));
			return Mesh;
		}

		/** A registered static-mesh component at (0, 0, 1000) showing Mesh. */
		UStaticMeshComponent* ShowStaticMesh(UStaticMesh* Mesh, bool bRegister = true)
		{
			UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(Host);
			Component->SetWorldLocation(FVector(0.0, 0.0, 1000.0));
			Component->SetStaticMesh(Mesh);
			if (bRegister)
			{
				Component->RegisterComponent();
			}
			return Component;
		}

		std::optional<FScopedManualPlatformClock> Clock;
		UWorld* World = nullptr;
		UGameInstance* GameInstance = nullptr;
		AActor* Host = nullptr;
	};

	/** The runtime world with the job queue taking jobs, as a running game has it; no exit request is left before or after. */
	class FRuntimeQueueTest : public FRuntimeWorldTest
	{
	protected:
		void SetUp() override
		{
			FRuntimeWorldTest::SetUp();
			ResetEngineExitRequest();
			if (!FZMRuntimeJobQueue::IsAcceptingJobs())
			{
				FZMRuntimeJobQueue::Startup();
			}
		}
		void TearDown() override
		{
			FZMRuntimeJobQueue::Shutdown();
			ResetEngineExitRequest();
			FRuntimeWorldTest::TearDown();
		}
	};

	/** The packaged checks' trace: from (0, 0, 1400) down to (0, 0, 600), simple collision only. */
	inline bool TraceDown(UPrimitiveComponent* Component, FHitResult& Hit)
	{
		return Component->LineTraceComponent(Hit, FVector(0.0, 0.0, 1400.0), FVector(0.0, 0.0, 600.0), FCollisionQueryParams());
	}

	inline FZMShape BoxShape(double Size, const FVector& Centre = FVector(0.0, 0.0, 0.0))
	{
		FZMShape Shape;
		Shape.Name = FName(TEXT("Box_000"));
		Shape.Type = EZMHullType::Box;
		Shape.Dimensions = FVector(Size, Size, Size);
		Shape.Transform = FTransform(Centre);
		return Shape;
	}

	inline FZMShape ConvexCubeShape(double Half)
	{
		FZMShape Shape;
		Shape.Name = FName(TEXT("Hull_000"));
		Shape.Type = EZMHullType::Convex;
		for (const FVector& Vertex : CubeVertices())
		{
			Shape.Vertices.Add(Vertex * (Half / 100.0));
		}
		return Shape;
	}

	/** A result that Apply accepts, holding the given shapes. */
	inline FZMCollisionResult ResultOf(TArray<FZMShape> Shapes)
	{
		FZMCollisionResult Result;
		Result.Shapes = MoveTemp(Shapes);
		Result.BackendUsed = FName(TEXT("Test"));
		return Result;
	}

	/** The three kinds of run-time target, for tests that run once per kind. */
	enum class ETargetKind
	{
		Dynamic,
		Static,
		Procedural,
	};

	inline std::string TargetKindName(const ::testing::TestParamInfo<ETargetKind>& Info)
	{
		return Info.param == ETargetKind::Dynamic ? "Dynamic" : Info.param == ETargetKind::Static ? "Static"
																								  : "Procedural";
	}

	/** Runs Body on a new thread, which is not the game thread, and waits for it. */
	template <typename BodyType>
	void RunOnWorkerThread(BodyType&& Body)
	{
		std::thread Worker(Forward<BodyType>(Body));
		Worker.join();
	}

	/** Object's reflected function Name when it has a script entry; otherwise a failure of the test (a call without one would abort) and null. */
	inline const UFunction* FindScripted(const UObject* Object, const TCHAR* Name)
	{
		const UFunction* Function = Object->GetClass()->FindFunctionByName(FName(Name));
		if (Function == nullptr || Function->Func == nullptr)
		{
			ADD_FAILURE() << Name << (Function == nullptr ? " is not reflected" : " has no script entry");
			return nullptr;
		}
		return Function;
	}

	/**
	 * Calls Object's reflected function Name through ProcessEvent with the block Parms, as a graph
	 * does, after checking that each of Members, the block's members in order, sits where the
	 * function's parameter properties say.
	 */
	template <typename ParmsType>
	void CallByName(UObject* Object, const TCHAR* Name, ParmsType& Parms, std::initializer_list<const void*> Members)
	{
		const UFunction* Function = FindScripted(Object, Name);
		ASSERT_NE(Function, nullptr);
		ASSERT_EQ(Function->GetPropertiesSize(), static_cast<int32>(sizeof(ParmsType))) << Name;
		ASSERT_EQ(Function->NumParms(), static_cast<int32>(Members.size())) << Name;
		int32 Index = 0;
		for (const void* Member : Members)
		{
			const PTRINT Offset = static_cast<const uint8*>(Member) - reinterpret_cast<const uint8*>(&Parms);
			ASSERT_EQ(Function->GetProperties()[Index]->GetOffset_ForInternal(), Offset) << Name << " parameter " << Index;
			++Index;
		}
		Object->ProcessEvent(Function, &Parms);
	}

	/** The same for a function without parameters or return value. */
	inline void CallByName(UObject* Object, const TCHAR* Name)
	{
		const UFunction* Function = FindScripted(Object, Name);
		ASSERT_NE(Function, nullptr);
		ASSERT_EQ(Function->NumParms(), 0) << Name;
		Object->ProcessEvent(Function, nullptr);
	}

	/** Every reflected function of the package's classes, as "Class.Function". */
	inline TArray<FString> ReflectedFunctionsOf(const TCHAR* PackageName)
	{
		TArray<FString> Names;
		if (const UPackage* Package = FindPackage(nullptr, PackageName))
		{
			for (const UClass* Class : Package->GetClasses())
			{
				for (const UFunction* Function : Class->GetFunctions())
				{
					Names.Add(Class->GetName() + TEXT(".") + Function->GetName());
				}
			}
		}
		return Names;
	}

	/** The same fields of two results, shape by shape. */
	inline void ExpectSameResult(const FZMCollisionResult& Got, const FZMCollisionResult& Want, const char* Case)
	{
		EXPECT_EQ(Got.Error, Want.Error) << Case;
		EXPECT_EQ(Got.bCancelled, Want.bCancelled) << Case;
		EXPECT_EQ(Got.BackendUsed, Want.BackendUsed) << Case;
		EXPECT_EQ(Got.Warnings, Want.Warnings) << Case;
		EXPECT_EQ(Got.Notes, Want.Notes) << Case;
		EXPECT_EQ(Got.SolverOutputHash, Want.SolverOutputHash) << Case;
		ASSERT_EQ(Got.Shapes.Num(), Want.Shapes.Num()) << Case;
		for (int32 S = 0; S < Got.Shapes.Num(); ++S)
		{
			const FZMShape& A = Got.Shapes[S];
			const FZMShape& B = Want.Shapes[S];
			EXPECT_EQ(A.Type, B.Type) << Case;
			EXPECT_EQ(A.Name, B.Name) << Case;
			EXPECT_EQ(A.HullId, B.HullId) << Case;
			EXPECT_TRUE(A.Transform.Equals(B.Transform, 0.0)) << Case;
			EXPECT_EQ(A.Dimensions, B.Dimensions) << Case;
			EXPECT_EQ(A.Radius, B.Radius) << Case;
			EXPECT_EQ(A.Length, B.Length) << Case;
			EXPECT_EQ(A.Vertices, B.Vertices) << Case;
		}
	}
}
