#pragma once

// The procedural mesh component: mesh sections built by game code at run time, with
// collision from convex point sets (or the sections themselves as complex collision).

#include "CoreMinimal.h"
#include "Components/PrimitiveComponent.h"
#include "PhysicsEngine/ConvexElem.h"
#include "UObject/ObjectMacros.h"

class UBodySetup;

struct FProcMeshTangent
{
	FVector TangentX = FVector(1.0, 0.0, 0.0);
	bool bFlipTangentY = false;
};

/** One vertex of a section. */
struct FProcMeshVertex
{
	FVector Position = FVector(0.0, 0.0, 0.0);
	FVector Normal = FVector(0.0, 0.0, 1.0);
	FProcMeshTangent Tangent;
	FColor Color = FColor(255, 255, 255, 255);
	FVector2D UV0 = FVector2D(0.0, 0.0);
};

/** One section: its vertices, its index buffer (triples, as given), bounds and switches. */
struct FProcMeshSection
{
	TArray<FProcMeshVertex> ProcVertexBuffer;
	TArray<uint32> ProcIndexBuffer;
	FBox SectionLocalBox = FBox(ForceInit);
	bool bEnableCollision = false;
	bool bSectionVisible = true;

	void Reset() { *this = FProcMeshSection(); }
};

/**
 * Sections by index, made or replaced by CreateMeshSection. Simple collision is the list of
 * convex elements set by SetCollisionConvexMeshes (kept in the reflected
 * "CollisionConvexElems"); while bUseComplexAsSimpleCollision is set (the default) the body
 * uses complex collision as simple, which is not cooked here, so the body has no shapes.
 * Collision changes are cooked at once unless bUseAsyncCooking is set (then at the next tick).
 */
UCLASS()
class PROCEDURALMESHCOMPONENT_API UProceduralMeshComponent : public UPrimitiveComponent
{
	GENERATED_BODY()

public:
	UProceduralMeshComponent();

	/** Makes or replaces a section; the arrays after Triangles may be empty. */
	void CreateMeshSection(int32 SectionIndex, const TArray<FVector>& Vertices, const TArray<int32>& Triangles, const TArray<FVector>& Normals,
		const TArray<FVector2D>& UV0, const TArray<FColor>& VertexColors, const TArray<FProcMeshTangent>& Tangents, bool bCreateCollision);
	void ClearMeshSection(int32 SectionIndex);
	void ClearAllMeshSections();
	/** The section, or null when the index is out of range. */
	FProcMeshSection* GetProcMeshSection(int32 SectionIndex);
	int32 GetNumSections() const { return ProcMeshSections.Num(); }

	/** Adds one convex element from a point set. */
	void AddCollisionConvexMesh(TArray<FVector> ConvexVerts);
	void ClearCollisionConvexMeshes();
	/** Replaces every convex element, one per point set, in order. */
	void SetCollisionConvexMeshes(const TArray<TArray<FVector>>& ConvexMeshes);

	UBodySetup* GetBodySetup() override;

	void TickComponent(float DeltaTime, ELevelTick TickType, void* ThisTickFunction) override;
	void AddReferencedObjects(FReferenceCollector& Collector) override;

	UPROPERTY(EditAnywhere, Category = "Procedural Mesh")
	bool bUseComplexAsSimpleCollision = true;

	UPROPERTY(EditAnywhere, Category = "Procedural Mesh")
	bool bUseAsyncCooking = false;

private:
	friend struct FProceduralMeshComponentReflection;

	void UpdateCollision();
	void CookCollision();

	TArray<FProcMeshSection> ProcMeshSections;

	UPROPERTY()
	TArray<FKConvexElem> CollisionConvexElems;

	UPROPERTY(Instanced)
	UBodySetup* ProcMeshBodySetup = nullptr;

	bool bCollisionUpdatePending = false;
};
