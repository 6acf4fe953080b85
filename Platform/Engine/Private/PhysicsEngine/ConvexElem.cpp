/*
 * Recomputes a convex element's bounding box from its vertices and registers its properties for
 * reflection.
 */
#include "PhysicsEngine/ConvexElem.h"

#include "UObject/ReflectionRegistry.h"

void FKConvexElem::UpdateElemBox()
{
	// Starting from an empty box drops the old bounds; without vertices it stays invalid.
	ElemBox = FBox(ForceInit);
	for (const FVector& Vertex : VertexData)
	{
		ElemBox += Vertex;
	}
}

namespace
{
	const FRegisterStruct GRegisterConvexElem = FRegisterStruct::Make<FKConvexElem>(TEXT("/Script/Engine"), TEXT("KConvexElem"),
		[](TStructBuilder<FKConvexElem>& B)
		{
			B.Property(TEXT("VertexData"), &FKConvexElem::VertexData, CPF_None);
			B.Property(TEXT("IndexData"), &FKConvexElem::IndexData, CPF_None);
			B.Property(TEXT("ElemBox"), &FKConvexElem::ElemBox, CPF_None);
		});
}
