#pragma once

// The component that shows a dynamic mesh and carries its collision: simple shapes set by
// game code, cooked into the component's body setup, optionally the mesh itself as complex
// collision used as simple.

#include "CoreMinimal.h"
#include "Components/MeshComponent.h"
#include "PhysicsEngine/AggregateGeom.h"
#include "UDynamicMesh.h"
#include "UObject/ObjectMacros.h"

class UBodySetup;

/**
 * Shows one UDynamicMesh (made with the component). It has no collision until simple shapes
 * are set: changing the mesh creates none. UpdateCollision copies the simple shapes into the
 * body setup (made on demand) and cooks them at once, or at the component's next tick when
 * bUseAsyncCooking is set, and then rebuilds the physics state.
 */
UCLASS()
class GEOMETRYFRAMEWORK_API UDynamicMeshComponent : public UMeshComponent
{
	GENERATED_BODY()

public:
	UDynamicMeshComponent();

	/** Null once game code destroyed the mesh object and the collector ran. */
	UDynamicMesh* GetDynamicMesh() const { return MeshObject; }
	/** Shows another mesh object; null is ignored. */
	void SetDynamicMesh(UDynamicMesh* NewMesh);
	void SetMesh(UE::Geometry::FDynamicMesh3&& MoveMesh);
	void ProcessMesh(TFunctionRef<void(const UE::Geometry::FDynamicMesh3&)> ProcessFunc) const;
	void EditMesh(TFunctionRef<void(UE::Geometry::FDynamicMesh3&)> EditFunc);

	/** Uses the mesh as simple collision (CTF_UseComplexAsSimple) or the simple shapes (CTF_UseDefault). */
	void SetComplexAsSimpleCollisionEnabled(bool bEnabled, bool bImmediateUpdate = true);
	/** Replaces every simple shape by those of InAggGeom. */
	void SetSimpleCollisionShapes(const FKAggregateGeom& InAggGeom, bool bUpdateCollision);
	const FKAggregateGeom& GetSimpleCollisionShapes() const { return AggGeom; }
	void ClearSimpleCollisionShapes(bool bUpdateCollision);
	/** Rebuilds the body setup from the simple shapes; with bOnlyIfPending only when a change is waiting. */
	void UpdateCollision(bool bOnlyIfPending = true);
	bool HasPendingCollisionUpdate() const { return bCollisionUpdatePending; }

	/** The body setup, made on first request. */
	UBodySetup* GetBodySetup() override;

	void TickComponent(float DeltaTime, ELevelTick TickType, void* ThisTickFunction) override;
	void BeginDestroy() override;
	void AddReferencedObjects(FReferenceCollector& Collector) override;

	/** The simple collision shapes. */
	UPROPERTY()
	FKAggregateGeom AggGeom;

	/** Cook at the next tick instead of at once. */
	UPROPERTY(EditAnywhere, Category = "Dynamic Mesh Component|Collision")
	bool bUseAsyncCooking = false;

	UPROPERTY(EditAnywhere, Category = "Dynamic Mesh Component|Collision")
	bool bEnableComplexCollision = false;

	UPROPERTY(EditAnywhere, Category = "Dynamic Mesh Component|Collision")
	TEnumAsByte<ECollisionTraceFlag> CollisionType = CTF_UseDefault;

private:
	void ListenTo(UDynamicMesh* Mesh);
	UDynamicMesh* EnsureMesh();
	void RebuildBodySetup();

	UDynamicMesh* MeshObject = nullptr;
	UBodySetup* MeshBodySetup = nullptr;
	bool bCollisionUpdatePending = false;
};
