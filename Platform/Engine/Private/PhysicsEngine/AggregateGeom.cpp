/*
 * Looks up, clones and registers the collision elements of an aggregate, which live in four typed
 * arrays. GetElement presents those arrays as one flat index, and CloneAgg copies them under a
 * process-wide switch that decides whether element flags survive. Render info is built on first
 * request and kept until FreeRenderInfo.
 */
#include "PhysicsEngine/AggregateGeom.h"

#include "UObject/ReflectionRegistry.h"

#include <atomic>

namespace
{
	std::atomic<bool> GCloneDropsElementFlags{false};

	// The flags are reset on the destination after the copy, so the source keeps its own.
	template <typename ElemType>
	void CloneElements(TArray<ElemType>& Destination, const TArray<ElemType>& Source, bool bDropFlags)
	{
		Destination = Source;
		if (bDropFlags)
		{
			for (ElemType& Elem : Destination)
			{
				Elem.ResetElementFlags();
			}
		}
	}

	// Walks the arrays in the order spheres, boxes, sphyls, convexes, taking off the size of each
	// one passed. With 2 spheres and 3 boxes, index 4 becomes 2 and gives BoxElems[2], while index
	// 5 becomes 0 and gives the first sphyl. A negative index or one past the end gives null.
	template <typename AggType, typename ElemType>
	ElemType* ElementAt(AggType& Agg, int32 InIndex)
	{
		if (InIndex < 0)
		{
			return nullptr;
		}
		if (InIndex < Agg.SphereElems.Num())
		{
			return &Agg.SphereElems[InIndex];
		}
		InIndex -= Agg.SphereElems.Num();
		if (InIndex < Agg.BoxElems.Num())
		{
			return &Agg.BoxElems[InIndex];
		}
		InIndex -= Agg.BoxElems.Num();
		if (InIndex < Agg.SphylElems.Num())
		{
			return &Agg.SphylElems[InIndex];
		}
		InIndex -= Agg.SphylElems.Num();
		if (InIndex < Agg.ConvexElems.Num())
		{
			return &Agg.ConvexElems[InIndex];
		}
		return nullptr;
	}
}

FKShapeElem* FKAggregateGeom::GetElement(int32 InIndex)
{
	return ElementAt<FKAggregateGeom, FKShapeElem>(*this, InIndex);
}

const FKShapeElem* FKAggregateGeom::GetElement(int32 InIndex) const
{
	return ElementAt<const FKAggregateGeom, const FKShapeElem>(*this, InIndex);
}

void FKAggregateGeom::CloneAgg(const FKAggregateGeom& Other)
{
	if (this == &Other)
	{
		return;
	}
	// Read once, so all four arrays of this clone follow the same setting even if another thread
	// changes it.
	const bool bDropFlags = GCloneDropsElementFlags.load(std::memory_order_relaxed);
	CloneElements(SphereElems, Other.SphereElems, bDropFlags);
	CloneElements(BoxElems, Other.BoxElems, bDropFlags);
	CloneElements(SphylElems, Other.SphylElems, bDropFlags);
	CloneElements(ConvexElems, Other.ConvexElems, bDropFlags);
}

void FKAggregateGeom::FreeRenderInfo()
{
	delete RenderInfoPtr;
	RenderInfoPtr = nullptr;
}

FKConvexGeomRenderInfo* FKAggregateGeom::GetRenderInfo()
{
	if (RenderInfoPtr == nullptr)
	{
		// The element count is taken at creation; elements added later show only after
		// FreeRenderInfo and a new request.
		RenderInfoPtr = new FKConvexGeomRenderInfo();
		RenderInfoPtr->ElementCount = GetElementCount();
	}
	return RenderInfoPtr;
}

void FKAggregateGeom::SetCloneDropsElementFlags(bool bDrop)
{
	GCloneDropsElementFlags.store(bDrop, std::memory_order_relaxed);
}

bool FKAggregateGeom::GetCloneDropsElementFlags()
{
	return GCloneDropsElementFlags.load(std::memory_order_relaxed);
}

namespace
{
	const FRegisterStruct GRegisterAggregateGeom = FRegisterStruct::Make<FKAggregateGeom>(TEXT("/Script/Engine"), TEXT("KAggregateGeom"),
		[](TStructBuilder<FKAggregateGeom>& B)
		{
			B.Property(TEXT("SphereElems"), &FKAggregateGeom::SphereElems, CPF_Edit);
			B.Property(TEXT("BoxElems"), &FKAggregateGeom::BoxElems, CPF_Edit);
			B.Property(TEXT("SphylElems"), &FKAggregateGeom::SphylElems, CPF_Edit);
			B.Property(TEXT("ConvexElems"), &FKAggregateGeom::ConvexElems, CPF_Edit);
		});
}
