#include "PhysicsEngine/ConvexElem.h"

void FKConvexElem::UpdateElemBox()
{
	ElemBox = FBox(ForceInit);
	for (const FVector& Vertex : VertexData)
	{
		ElemBox += Vertex;
	}
}
