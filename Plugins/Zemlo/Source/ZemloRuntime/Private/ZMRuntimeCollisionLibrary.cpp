/*
 * Builds simple collision for a dynamic mesh component, a runtime static mesh or one section of a
 * procedural mesh component. The blocking entry points all funnel into one internal Generate,
 * while StartCollisionJob hands the request to the async action. Snapshot and Apply are the two
 * halves that both routes share, and each picks its branch by casting the target. Every applier
 * records the old state, installs the new shapes, cooks them and checks the cook before it reports
 * success. Failures come back as false with a message in the error string.
 */
#include "ZMRuntimeCollisionLibrary.h"

// The synchronous road: snapshot, backend check, budgeted decomposition and apply, all on the
// game thread. Apply keeps what it replaces until cooking has succeeded, so a failed apply
// leaves the target with its previous collision.

#include "Bake/ZMShapeConversion.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "Geometry/ZMMeshAdapter.h"
#include "Geometry/ZMMeshData.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMGenerateCollisionAsyncAction.h"

#include <cmath>

namespace
{
	const TCHAR* const GameThreadText = TEXT("Collision generation must start on the game thread.");
	const TCHAR* const BackendText = TEXT("The selected backend is not runtime-safe or is unavailable.");
	const TCHAR* const CancelledText = TEXT("Collision generation was cancelled or exceeded its time budget.");
	const TCHAR* const NoCollisionText = TEXT("Collision generation produced no collision.");
	const TCHAR* const InvalidApplyText = TEXT("Target or generated collision is no longer valid.");
	const TCHAR* const CookFailedText = TEXT("The platform failed to cook the generated collision.");
	const TCHAR* const NoConvexText = TEXT("The platform did not create a Chaos convex mesh. Runtime cooking may be unavailable.");
	const TCHAR* const DynamicCopyText = TEXT("Dynamic Mesh changed the collision element layout while copying shapes.");
	const TCHAR* const DynamicCookText = TEXT("Dynamic Mesh changed the collision element layout while cooking shapes.");
	const TCHAR* const StaticWorldText = TEXT("Static Mesh no longer belongs to a runtime game world.");
	const TCHAR* const ProceduralStorageText = TEXT("Procedural Mesh does not expose its expected reflected collision storage.");
	const TCHAR* const ProceduralLayoutText = TEXT("Procedural Mesh changed the collision element layout while converting shapes.");

	/** The square of the cosine of 7.5 degrees: the tessellated sphere's faces then lie outside the true radius. */
	constexpr double SphereInflation = 0.9829629131445341;

	// Snapshot and ApplyStatic both ask this, because an async solve lies between them and the
	// mesh may have left its world by then. GetWorld follows the mesh's outer, so a transient mesh
	// without a game-world outer is refused as well.
	bool IsRuntimeStaticMesh(const UStaticMesh* Mesh)
	{
		const UWorld* World = Mesh->GetWorld();
		return Mesh->HasAnyFlags(RF_Transient) && World != nullptr && World->IsGameWorld();
	}

	bool CheckCook(UBodySetup* BodySetup, FString& OutError)
	{
		if (BodySetup == nullptr || BodySetup->bFailedToCreatePhysicsMeshes)
		{
			OutError = CookFailedText;
			return false;
		}
		// The failure flag alone is not enough: each convex element must also hold a cooked hull.
		// Boxes, spheres and capsules need none, so an aggregate without convex elements passes.
		for (const FKConvexElem& Convex : BodySetup->AggGeom.ConvexElems)
		{
			if (!Convex.GetChaosConvexMesh())
			{
				OutError = NoConvexText;
				return false;
			}
		}
		return true;
	}

	// Reaches the component's convex array through reflection, since it has no public accessor to
	// use here. The returned pointer aims into the component itself, so writes through it change
	// the live storage.
	TArray<FKConvexElem>* StoredProceduralConvex(UProceduralMeshComponent* Component)
	{
		const UClass* Class = Component->GetClass();
		const FProperty* Property = Class ? Class->FindPropertyByName(FName(TEXT("CollisionConvexElems"))) : nullptr;
		// Checks the name, the array type and the element struct before the cast below, which
		// would otherwise reinterpret foreign memory. The last test matters because an inner type
		// without a struct would compare equal to a null StaticStruct.
		if (Property == nullptr || Property->GetClassName() != FName(TEXT("ArrayProperty")) || Property->GetInner() == nullptr || Property->GetInner()->GetStruct() != StaticStruct<FKConvexElem>() || StaticStruct<FKConvexElem>() == nullptr)
		{
			return nullptr;
		}
		return Property->ContainerPtrToValuePtr<TArray<FKConvexElem>>(Component);
	}

	bool RestoreProceduralFlags(const TArray<FZMShape>& Shapes, TArray<FKConvexElem>& Elements)
	{
		// A different count means the index pairing is lost, so nothing is written and the caller
		// rolls back.
		if (Shapes.Num() != Elements.Num())
		{
			return false;
		}
		for (int32 I = 0; I < Shapes.Num(); ++I)
		{
			Elements[I].SetName(Shapes[I].Name);
			Elements[I].SetCollisionEnabled(Shapes[I].CollisionEnabled.GetValue());
			Elements[I].SetContributeToMass(Shapes[I].bContributeToMass);
		}
		return true;
	}

	/** The convex point set a procedural target stores for one shape, in the component's frame. */
	TArray<FVector> ProceduralPoints(const FZMShape& Shape)
	{
		TArray<FVector> Local;
		if (Shape.Type == EZMHullType::Convex || Shape.Type == EZMHullType::Cylinder)
		{
			// These two types already carry their hull points, so no tessellation is needed.
			Local = Shape.Vertices;
		}
		else if (Shape.Type == EZMHullType::Box)
		{
			// Dimensions are full extents: 100 x 60 x 20 gives the eight corners at ±50, ±30 and
			// ±10.
			const FVector Half = Shape.Dimensions * 0.5;
			for (const double X : {-Half.X, Half.X})
			{
				for (const double Y : {-Half.Y, Half.Y})
				{
					for (const double Z : {-Half.Z, Half.Z})
					{
						Local.Add(FVector(X, Y, Z));
					}
				}
			}
		}
		else
		{
			// Both angles advance in 15 degree steps, and each can lose up to the cosine of half a
			// step, hence the square. A radius of 50 is tessellated at about 50.87.
			const double Radius = Shape.Radius / SphereInflation;
			const double HalfLength = Shape.Type == EZMHullType::Capsule ? Shape.Length * 0.5 : 0.0;
			// Thirteen rings run from the top pole to the bottom one, 24 points each. The points
			// of a pole ring coincide, which a convex hull tolerates. A sphere yields 312 points
			// and a capsule 336, with the extra equator.
			for (int32 Ring = 0; Ring <= 12; ++Ring)
			{
				const double Polar = double(Ring) * UE_DOUBLE_PI / 12.0;
				// Rings 0 to 6 form the upper cap and 7 to 12 the lower one. With Length 80 they
				// shift by +40 and -40; a sphere has no shift.
				const double Offset = Ring <= 6 ? HalfLength : -HalfLength;
				for (int32 K = 0; K < 24; ++K)
				{
					const double Azimuth = double(K) * 2.0 * UE_DOUBLE_PI / 24.0;
					Local.Add(FVector(FMath::Cos(Azimuth) * FMath::Sin(Polar) * Radius, FMath::Sin(Azimuth) * FMath::Sin(Polar) * Radius,
						FMath::Cos(Polar) * Radius + Offset));
				}
				// The capsule's equator is repeated at the lower end of its segment.
				if (Ring == 6 && HalfLength > 0.0)
				{
					// Without this ring the side would taper from the upper equator to ring 7,
					// whose radius is just 0.966 of the full one, and cut into the capsule.
					for (int32 K = 0; K < 24; ++K)
					{
						const double Azimuth = double(K) * 2.0 * UE_DOUBLE_PI / 24.0;
						Local.Add(FVector(FMath::Cos(Azimuth) * Radius, FMath::Sin(Azimuth) * Radius, -HalfLength));
					}
				}
			}
		}
		TArray<FVector> Points;
		Points.Reserve(Local.Num());
		for (const FVector& Point : Local)
		{
			// The placement is baked into the points because SetCollisionConvexMeshes takes point
			// lists without transforms.
			Points.Add(Shape.Transform.TransformPosition(Point));
		}
		return Points;
	}

	/** What a body setup held before an apply, cooked hulls included, to be put back if the apply fails. */
	struct FBodySetupBackup
	{
		// Stays null when the target had no body setup, and Restore then does nothing. The pointer
		// is raw, so a backup must not outlive the apply that made it.
		UBodySetup* Setup = nullptr;
		FKAggregateGeom Geom;
		TEnumAsByte<ECollisionTraceFlag> TraceFlag = CTF_UseDefault;
		bool bCreated = false;
		bool bFailed = false;

		void Capture(UBodySetup* InSetup)
		{
			Setup = InSetup;
			if (Setup)
			{
				FZMShapeConversion::CopyAggregate(Setup->AggGeom, Geom);
				TraceFlag = Setup->CollisionTraceFlag;
				bCreated = Setup->bCreatedPhysicsMeshes;
				bFailed = Setup->bFailedToCreatePhysicsMeshes;
			}
		}

		// Puts back data and flags but does not touch live physics state; the caller must recreate
		// that afterwards.
		void Restore() const
		{
			if (Setup)
			{
				FZMShapeConversion::CopyAggregate(Geom, Setup->AggGeom);
				Setup->CollisionTraceFlag = TraceFlag;
				Setup->bCreatedPhysicsMeshes = bCreated;
				Setup->bFailedToCreatePhysicsMeshes = bFailed;
			}
		}
	};

	bool ApplyDynamic(UDynamicMeshComponent* Component, const FKAggregateGeom& Aggregate, FString& OutError)
	{
		FKAggregateGeom PreviousShapes;
		FZMShapeConversion::CopyAggregate(Component->AggGeom, PreviousShapes);
		const bool bPreviousComplex = Component->bEnableComplexCollision;
		const TEnumAsByte<ECollisionTraceFlag> PreviousType = Component->CollisionType;
		FBodySetupBackup Backup;
		Backup.Capture(Component->GetBodySetup());
		const bool bAsyncCooking = Component->bUseAsyncCooking;
		// Undoes every change made below and rebuilds the physics state from the old shapes. A
		// null Message means that CheckCook has already filled OutError.
		auto Fail = [&](const TCHAR* Message)
		{
			Component->bUseAsyncCooking = bAsyncCooking;
			if (Message)
			{
				OutError = Message;
			}
			FZMShapeConversion::CopyAggregate(PreviousShapes, Component->AggGeom);
			Component->bEnableComplexCollision = bPreviousComplex;
			Component->CollisionType = PreviousType;
			Backup.Restore();
			Component->RecreatePhysicsState();
			return false;
		};

		// Cooking must finish inside UpdateCollision, or CheckCook would inspect hulls that do not
		// exist yet.
		Component->bUseAsyncCooking = false;
		// The false second arguments here and in the next call postpone the rebuild, so the flags
		// can be corrected first and the shapes are cooked once.
		Component->SetComplexAsSimpleCollisionEnabled(false, false);
		Component->SetSimpleCollisionShapes(Aggregate, false);
		// Copying through the component can lose per-element flags; this puts them back, and fails
		// if the elements no longer line up with the aggregate.
		if (!FZMShapeConversion::RestoreCopiedFlags(Aggregate, Component->AggGeom))
		{
			return Fail(DynamicCopyText);
		}
		// Passing false rebuilds even when no update is marked as pending.
		Component->UpdateCollision(false);
		Component->bUseAsyncCooking = bAsyncCooking;
		// Fetched again because the rebuild may have left the component with a different setup
		// from the one captured above.
		UBodySetup* BodySetup = Component->GetBodySetup();
		if (BodySetup == nullptr || !FZMShapeConversion::RestoreCopiedFlags(Aggregate, BodySetup->AggGeom))
		{
			return Fail(DynamicCookText);
		}
		if (!CheckCook(BodySetup, OutError))
		{
			return Fail(nullptr);
		}
		Component->RecreatePhysicsState();
		return true;
	}

	void RecreateStaticMeshComponents(const UStaticMesh* Mesh)
	{
		// Several components may share one mesh while each owns its physics state, so all live
		// ones are refreshed. Default objects and unregistered components have no state to
		// rebuild.
		for (TObjectIterator<UStaticMeshComponent> It; It; ++It)
		{
			UStaticMeshComponent* Component = *It;
			if (!Component->HasAnyFlags(RF_ClassDefaultObject) && Component->GetStaticMesh() == Mesh && Component->IsRegistered())
			{
				Component->RecreatePhysicsState();
			}
		}
	}

	bool ApplyStatic(UStaticMesh* Mesh, const FKAggregateGeom& Aggregate, FString& OutError)
	{
		if (!IsRuntimeStaticMesh(Mesh))
		{
			OutError = StaticWorldText;
			return false;
		}
		// Ensures that a setup exists before it is captured, so for a mesh that had none the
		// backup holds an empty one.
		Mesh->CreateBodySetup();
		UBodySetup* BodySetup = Mesh->GetBodySetup();
		FBodySetupBackup Backup;
		Backup.Capture(BodySetup);
		FZMShapeConversion::CopyAggregate(Aggregate, BodySetup->AggGeom);
		BodySetup->CollisionTraceFlag = CTF_UseSimpleAndComplex;
		// Must come before CreatePhysicsMeshes, which does nothing while the setup still counts as
		// cooked.
		BodySetup->InvalidatePhysicsData();
		BodySetup->CreatePhysicsMeshes();
		const bool bCooked = CheckCook(BodySetup, OutError);
		if (!bCooked)
		{
			Backup.Restore();
		}
		// Runs on failure too, after the restore, so components do not keep physics state built
		// from the discarded shapes.
		RecreateStaticMeshComponents(Mesh);
		return bCooked;
	}

	bool ApplyProcedural(UProceduralMeshComponent* Component, const TArray<FZMShape>& Shapes, FString& OutError)
	{
		// Looked up before anything is modified, so an unexpected layout is refused with no
		// rollback needed.
		TArray<FKConvexElem>* Stored = StoredProceduralConvex(Component);
		if (Stored == nullptr)
		{
			OutError = ProceduralStorageText;
			return false;
		}
		TArray<TArray<FVector>> PointLists;
		PointLists.Reserve(Shapes.Num());
		for (const FZMShape& Shape : Shapes)
		{
			// This target stores nothing but convex elements, so boxes, spheres and capsules are
			// turned into point sets as well.
			PointLists.Add(ProceduralPoints(Shape));
		}

		// A copy by value, because SetCollisionConvexMeshes overwrites the array that Stored
		// points to.
		const TArray<FKConvexElem> PreviousStored = *Stored;
		const bool bPreviousComplexAsSimple = Component->bUseComplexAsSimpleCollision;
		FBodySetupBackup Backup;
		Backup.Capture(Component->GetBodySetup());
		auto Fail = [&](const TCHAR* Message)
		{
			if (Message)
			{
				OutError = Message;
			}
			*Stored = PreviousStored;
			Component->bUseComplexAsSimpleCollision = bPreviousComplexAsSimple;
			Backup.Restore();
			Component->RecreatePhysicsState();
			return false;
		};

		Component->bUseComplexAsSimpleCollision = false;
		const bool bAsyncCooking = Component->bUseAsyncCooking;
		// Makes the cook inside SetCollisionConvexMeshes synchronous, so its outcome can be
		// checked below; the component's own setting returns right after.
		Component->bUseAsyncCooking = false;
		Component->SetCollisionConvexMeshes(PointLists);
		Component->bUseAsyncCooking = bAsyncCooking;
		UBodySetup* BodySetup = Component->GetBodySetup();
		// The flags go into both arrays: the stored one feeds later rebuilds by the component, and
		// the body setup's copy is what physics uses now.
		if (BodySetup == nullptr || !RestoreProceduralFlags(Shapes, *Stored) || !RestoreProceduralFlags(Shapes, BodySetup->AggGeom.ConvexElems))
		{
			return Fail(ProceduralLayoutText);
		}
		// The effective flag that the cook above used, with a default already resolved to a
		// concrete mode.
		const ECollisionTraceFlag TraceFlag = BodySetup->GetCollisionTraceFlag();
		BodySetup->CollisionTraceFlag = CTF_UseSimpleAndComplex;
		// What gets cooked depends on the trace flag, so the hulls are built again if that mode
		// was a different one, and the second cook is skipped if it matched.
		if (TraceFlag != CTF_UseSimpleAndComplex)
		{
			BodySetup->InvalidatePhysicsData();
			BodySetup->CreatePhysicsMeshes();
		}
		if (!CheckCook(BodySetup, OutError))
		{
			return Fail(nullptr);
		}
		Component->RecreatePhysicsState();
		return true;
	}

	/** The synchronous road; Result is reset first and holds the outcome. */
	bool Generate(UObject* Target, const FZMRuntimeSettings& Settings, FZMCollisionResult& Result)
	{
		Result = FZMCollisionResult();
		if (!IsInGameThread())
		{
			Result.Error = GameThreadText;
			return false;
		}
		FZMMeshData Mesh;
		if (!UZMRuntimeCollisionLibrary::Snapshot(Target, Settings, Mesh, Result.Error))
		{
			return false;
		}
		const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(Settings.Decomposition.BackendName);
		if (!Backend || !Backend->IsAvailable() || !Backend->IsRuntimeSafe())
		{
			Result.Error = BackendText;
			return false;
		}
		// The token is local and nobody else holds it, so the time budget is the one thing that
		// can stop this solve. The clock starts after the snapshot, which therefore does not count
		// against it.
		FZMCancelToken Token;
		Token.SetTimeBudget(Settings.TimeBudgetSeconds);
		// Replaces the whole result, error and cancel state included.
		Result = FZMDecomposition::Generate(Mesh, TArrayView<const int32>(), Settings.Decomposition, Token, FZMProgressFunction());
		if (Result.IsSuccessful())
		{
			if (!UZMRuntimeCollisionLibrary::Apply(Target, Result, Result.Error))
			{
				// Shapes that never reached the target are dropped, so the result does not offer
				// collision that is not in place.
				Result.Shapes.Empty();
			}
		}
		const bool bSuccess = UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(Result);
		if (!bSuccess && Result.Error.IsEmpty())
		{
			// Fills in a message when the solver gave none, so a false return does not come with
			// an empty error.
			Result.Error = Result.bCancelled ? CancelledText : NoCollisionText;
		}
		return bSuccess;
	}
}

FZMCollisionResult UZMRuntimeCollisionLibrary::GenerateCollision(UObject* Target, const FZMRuntimeSettings& Settings)
{
	FZMCollisionResult Result;
	Generate(Target, Settings, Result);
	return Result;
}

bool UZMRuntimeCollisionLibrary::GenerateForDynamicMesh(UDynamicMeshComponent* Component, const FZMRuntimeSettings& Settings, FZMCollisionResult& Result)
{
	return Generate(Component, Settings, Result);
}

bool UZMRuntimeCollisionLibrary::GenerateForProceduralMesh(UPrimitiveComponent* Component, int32 Section, const FZMRuntimeSettings& Settings, FZMCollisionResult& Result)
{
	// Works on a copy, since the section is passed separately and overrides the caller's
	// MeshSection. The component type is not checked until Snapshot casts it.
	FZMRuntimeSettings SectionSettings = Settings;
	SectionSettings.MeshSection = Section;
	return Generate(Component, SectionSettings, Result);
}

bool UZMRuntimeCollisionLibrary::GenerateForStaticMesh(UStaticMesh* Mesh, const FZMRuntimeSettings& Settings, FZMCollisionResult& Result)
{
	return Generate(Mesh, Settings, Result);
}

UZMGenerateCollisionAsyncAction* UZMRuntimeCollisionLibrary::StartCollisionJob(UObject* WorldContextObject, UObject* Target, const FZMRuntimeSettings& Settings)
{
	UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(WorldContextObject, Target, Settings);
	if (Action)
	{
		// A refusal completes and broadcasts inside this call, before the caller can bind
		// OnComplete. Callers should therefore test IsComplete on the returned action before
		// waiting for the event.
		Action->Activate();
	}
	return Action;
}

TArray<FName> UZMRuntimeCollisionLibrary::GetRuntimeBackends()
{
	return FZMBackendRegistry::Get().GetBackendIds(true);
}

FZMDecompositionSettings UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset Preset)
{
	return FZMDecomposition::Preset(Preset);
}

bool UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(const FZMCollisionResult& Result)
{
	return Result.IsSuccessful();
}

// Validates the request and copies the target's geometry into OutMesh. Later steps work on that
// copy, so the target may change while a solve runs. OutError should be empty on entry, because
// the dynamic branch tests it to see whether a reason was given.
bool UZMRuntimeCollisionLibrary::Snapshot(UObject* Target, const FZMRuntimeSettings& Settings, FZMMeshData& OutMesh, FString& OutError)
{
	if (!IsValid(Target))
	{
		OutError = TEXT("A valid collision target is required.");
		return false;
	}
	// NaN and infinity are refused along with negative values; zero is accepted.
	if (!std::isfinite(Settings.TimeBudgetSeconds) || Settings.TimeBudgetSeconds < 0.0)
	{
		OutError = TEXT("Time budget must be finite and nonnegative.");
		return false;
	}
	if (UDynamicMeshComponent* Dynamic = Cast<UDynamicMeshComponent>(Target))
	{
		// Stays false if the mesh is missing or the adapter rejects it, so both cases leave
		// through the same return.
		bool bRead = false;
		UDynamicMesh* Mesh = Dynamic->GetDynamicMesh();
		if (IsValid(Mesh))
		{
			Mesh->ProcessMesh([&](const UE::Geometry::FDynamicMesh3& Source)
				{ bRead = FZMMeshAdapter::FromDynamicMesh(Source, OutMesh, OutError); });
		}
		if (!bRead && OutError.IsEmpty())
		{
			OutError = TEXT("Dynamic Mesh has no valid geometry.");
		}
		return bRead;
	}
	if (UStaticMesh* Static = Cast<UStaticMesh>(Target))
	{
		if (!IsRuntimeStaticMesh(Static))
		{
			OutError = TEXT("Runtime Static Mesh collision requires a transient, runtime-created mesh with a game-world outer. Use the editor bake API for assets.");
			return false;
		}
		return FZMMeshAdapter::FromStaticMeshRenderData(Static, OutMesh, OutError, -1);
	}
	if (UProceduralMeshComponent* Procedural = Cast<UProceduralMeshComponent>(Target))
	{
		// The sign test comes first, so a negative section is reported as missing without a
		// lookup.
		const FProcMeshSection* Section = Settings.MeshSection >= 0 ? Procedural->GetProcMeshSection(Settings.MeshSection) : nullptr;
		if (Section == nullptr)
		{
			OutError = TEXT("Procedural Mesh section does not exist.");
			return false;
		}
		OutMesh = FZMMeshData();
		for (const FProcMeshVertex& Vertex : Section->ProcVertexBuffer)
		{
			OutMesh.Vertices.Add(Vertex.Position);
		}
		// Every three indices form one triangle, and an incomplete group at the end is ignored: 8
		// indices give the triangles 0-2 and 3-5, and the last two are skipped.
		for (int32 First = 0; First + 2 < Section->ProcIndexBuffer.Num(); First += 3)
		{
			OutMesh.Triangles.Add(FIntVector(int32(Section->ProcIndexBuffer[First]), int32(Section->ProcIndexBuffer[First + 1]), int32(Section->ProcIndexBuffer[First + 2])));
		}
		return OutMesh.Validate(OutError);
	}
	OutError = TEXT("Target must be a Dynamic Mesh Component, a Procedural Mesh Component, or a runtime Static Mesh.");
	return false;
}

bool UZMRuntimeCollisionLibrary::Apply(UObject* Target, const FZMCollisionResult& Result, FString& OutError)
{
	// The target is tested again because it may have been destroyed since the snapshot. Failed,
	// cancelled and empty results stop here, so existing collision is not replaced by nothing.
	if (!IsValid(Target) || !Result.Error.IsEmpty() || Result.bCancelled || Result.Shapes.Num() == 0)
	{
		OutError = InvalidApplyText;
		return false;
	}
	FKAggregateGeom Aggregate;
	FString ConversionError;
	// Conversion comes before any change to the target, so shapes that cannot be converted leave
	// it untouched. It also gates procedural targets, although they do not use the aggregate.
	if (!FZMShapeConversion::ToAggregate(Result.Shapes, Aggregate, ConversionError))
	{
		OutError = ConversionError;
		return false;
	}
	if (UDynamicMeshComponent* Dynamic = Cast<UDynamicMeshComponent>(Target))
	{
		return ApplyDynamic(Dynamic, Aggregate, OutError);
	}
	if (UStaticMesh* Static = Cast<UStaticMesh>(Target))
	{
		return ApplyStatic(Static, Aggregate, OutError);
	}
	if (UProceduralMeshComponent* Procedural = Cast<UProceduralMeshComponent>(Target))
	{
		// Receives the original shapes, not the aggregate, because it needs their types and sizes
		// to generate points.
		return ApplyProcedural(Procedural, Result.Shapes, OutError);
	}
	OutError = TEXT("Unsupported collision target.");
	return false;
}
