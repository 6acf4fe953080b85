/*
 * Stores mesh sections and convex elements supplied at run time and turns the convex elements into
 * the component's collision. Each method that changes the convex list ends in UpdateCollision,
 * which marks the change as pending and either cooks at once or leaves the mark for TickComponent.
 * CookCollision then copies the whole list into the body setup and rebuilds the physics state.
 */
#include "ProceduralMeshComponent.h"

#include "PhysicsEngine/BodySetup.h"
#include "UObject/ReflectionRegistry.h"

UProceduralMeshComponent::UProceduralMeshComponent()
{
	// The deferred cook runs in TickComponent, so without ticking a change made under
	// bUseAsyncCooking would stay pending.
	PrimaryComponentTick.bCanEverTick = true;
}

void UProceduralMeshComponent::CreateMeshSection(int32 SectionIndex, const TArray<FVector>& Vertices, const TArray<int32>& Triangles,
	const TArray<FVector>& Normals, const TArray<FVector2D>& UV0, const TArray<FColor>& VertexColors, const TArray<FProcMeshTangent>& Tangents,
	bool bCreateCollision)
{
	if (SectionIndex < 0)
	{
		return;
	}
	if (SectionIndex >= ProcMeshSections.Num())
	{
		// Slots skipped over become empty default sections: index 1 on an empty list gives two
		// sections, with 0 empty.
		ProcMeshSections.SetNum(SectionIndex + 1);
	}
	FProcMeshSection& Section = ProcMeshSections[SectionIndex];
	// Also restores the default visibility and an empty box, so the bounds gathered below cover
	// the new vertices alone.
	Section.Reset();
	for (int32 I = 0; I < Vertices.Num(); ++I)
	{
		FProcMeshVertex Vertex;
		Vertex.Position = Vertices[I];
		// Each optional array is tested per vertex, so one that is empty or too short leaves the
		// remaining vertices at the FProcMeshVertex defaults.
		if (Normals.IsValidIndex(I))
		{
			Vertex.Normal = Normals[I];
		}
		if (UV0.IsValidIndex(I))
		{
			Vertex.UV0 = UV0[I];
		}
		if (VertexColors.IsValidIndex(I))
		{
			Vertex.Color = VertexColors[I];
		}
		if (Tangents.IsValidIndex(I))
		{
			Vertex.Tangent = Tangents[I];
		}
		Section.ProcVertexBuffer.Add(Vertex);
		Section.SectionLocalBox += Vertex.Position;
	}
	// The index buffer is kept as given, a trailing incomplete triple included; indices past the vertices are clamped away.
	for (const int32 Index : Triangles)
	{
		// With 8 vertices, index 9 becomes 7 and -1 becomes 0.
		Section.ProcIndexBuffer.Add(uint32(FMath::Clamp(Index, 0, FMath::Max(Vertices.Num() - 1, 0))));
	}
	Section.bEnableCollision = bCreateCollision;
	if (bCreateCollision)
	{
		UpdateCollision();
	}
}

void UProceduralMeshComponent::ClearMeshSection(int32 SectionIndex)
{
	if (ProcMeshSections.IsValidIndex(SectionIndex))
	{
		// The slot stays in the list, so later sections keep their indices and GetNumSections does
		// not change.
		ProcMeshSections[SectionIndex].Reset();
	}
}

void UProceduralMeshComponent::ClearAllMeshSections()
{
	ProcMeshSections.Empty();
}

FProcMeshSection* UProceduralMeshComponent::GetProcMeshSection(int32 SectionIndex)
{
	// Points into the array itself, so it must not be kept across a call that grows or empties the
	// list.
	return ProcMeshSections.IsValidIndex(SectionIndex) ? &ProcMeshSections[SectionIndex] : nullptr;
}

void UProceduralMeshComponent::AddCollisionConvexMesh(TArray<FVector> ConvexVerts)
{
	// Fewer than four points cannot enclose a volume; such a set is dropped without a cook.
	if (ConvexVerts.Num() >= 4)
	{
		FKConvexElem Element;
		Element.VertexData = MoveTemp(ConvexVerts);
		// The box is derived from VertexData, so the points have to be in place first.
		Element.UpdateElemBox();
		CollisionConvexElems.Add(MoveTemp(Element));
		UpdateCollision();
	}
}

void UProceduralMeshComponent::ClearCollisionConvexMeshes()
{
	CollisionConvexElems.Empty();
	UpdateCollision();
}

void UProceduralMeshComponent::SetCollisionConvexMeshes(const TArray<TArray<FVector>>& ConvexMeshes)
{
	CollisionConvexElems.Reset();
	for (const TArray<FVector>& Points : ConvexMeshes)
	{
		FKConvexElem Element;
		Element.VertexData = Points;
		Element.UpdateElemBox();
		CollisionConvexElems.Add(MoveTemp(Element));
	}
	// One update after the loop covers the whole list, instead of a cook for each element.
	UpdateCollision();
}

UBodySetup* UProceduralMeshComponent::GetBodySetup()
{
	// Created on first use and then reused, so callers may hold on to the pointer across later
	// cooks.
	if (ProcMeshBodySetup == nullptr)
	{
		ProcMeshBodySetup = NewObject<UBodySetup>(this, FName(TEXT("ProcMeshBodySetup")), RF_Transient);
	}
	return ProcMeshBodySetup;
}

void UProceduralMeshComponent::UpdateCollision()
{
	// With async cooking, several changes before the next tick share this one mark and cost a
	// single cook.
	bCollisionUpdatePending = true;
	if (!bUseAsyncCooking)
	{
		CookCollision();
	}
}

void UProceduralMeshComponent::CookCollision()
{
	bCollisionUpdatePending = false;
	UBodySetup* Setup = GetBodySetup();
	// The component's list is the source: whatever the body setup held before is overwritten at
	// each cook.
	Setup->AggGeom.ConvexElems = CollisionConvexElems;
	// The switch is read only here, so changing it has no effect on the body until the next cook.
	Setup->CollisionTraceFlag = bUseComplexAsSimpleCollision ? CTF_UseComplexAsSimple : CTF_UseDefault;
	// The order matters: old cooked data is dropped before new meshes are made, and the physics
	// state comes last so that it is built from them.
	Setup->InvalidatePhysicsData();
	Setup->CreatePhysicsMeshes();
	RecreatePhysicsState();
}

void UProceduralMeshComponent::TickComponent(float DeltaTime, ELevelTick TickType, void* ThisTickFunction)
{
	if (bCollisionUpdatePending && bUseAsyncCooking)
	{
		CookCollision();
	}
}

void UProceduralMeshComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UPrimitiveComponent::AddReferencedObjects(Collector);
	// Reports the body setup to the garbage collector, so that it is not destroyed while the
	// component points to it.
	Collector.AddReferencedObject(ProcMeshBodySetup);
}

struct FProceduralMeshComponentReflection
{
	// The strings are the names by which properties are looked up at run time, so renaming a
	// member means keeping its string in step.
	static void Build(TClassBuilder<UProceduralMeshComponent>& B)
	{
		B.Property(TEXT("bUseComplexAsSimpleCollision"), &UProceduralMeshComponent::bUseComplexAsSimpleCollision, CPF_Edit);
		B.Property(TEXT("bUseAsyncCooking"), &UProceduralMeshComponent::bUseAsyncCooking, CPF_Edit);
		B.Property(TEXT("CollisionConvexElems"), &UProceduralMeshComponent::CollisionConvexElems, CPF_NativeAccessSpecifierPrivate);
		B.Property(TEXT("ProcMeshBodySetup"), &UProceduralMeshComponent::ProcMeshBodySetup, CPF_InstancedReference | CPF_NativeAccessSpecifierPrivate);
	}
};

namespace
{
	const FRegisterClass GRegisterProceduralMeshComponent = FRegisterClass::Make<UProceduralMeshComponent, UPrimitiveComponent>(
		TEXT("/Script/ProceduralMeshComponent"), TEXT("ProceduralMeshComponent"), &FProceduralMeshComponentReflection::Build);
}
