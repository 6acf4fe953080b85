/*
 * Cooks the convex elements of a body setup into hulls and keeps track of whether that has been
 * done. CreatePhysicsMeshes works once and then returns early until InvalidatePhysicsData drops
 * the hulls and clears the flags. A process-wide fault setting can make cooking fail or produce
 * nothing.
 */
#include "PhysicsEngine/BodySetup.h"

#include "UObject/ReflectionRegistry.h"

#include <atomic>

namespace
{
	std::atomic<EBodySetupCookFault> GCookFault{EBodySetupCookFault::None};
}

ECollisionTraceFlag UBodySetup::GetCollisionTraceFlag() const
{
	const ECollisionTraceFlag Flag = CollisionTraceFlag.GetValue();
	// The default resolves to simple and complex, so callers don't have to handle CTF_UseDefault.
	return Flag == CTF_UseDefault ? CTF_UseSimpleAndComplex : Flag;
}

void UBodySetup::CreatePhysicsMeshes()
{
	if (bCreatedPhysicsMeshes)
	{
		return;
	}
	// Set before the outcome is known, so a failed cook isn't repeated on each call.
	bCreatedPhysicsMeshes = true;
	bFailedToCreatePhysicsMeshes = false;
	const EBodySetupCookFault Fault = GCookFault.load(std::memory_order_relaxed);
	if (Fault == EBodySetupCookFault::CookFailed)
	{
		for (FKConvexElem& Convex : AggGeom.ConvexElems)
		{
			Convex.ResetChaosConvexMesh();
		}
		bFailedToCreatePhysicsMeshes = true;
		return;
	}
	// Unlike CookFailed, this leaves the failure flag clear and any existing hulls in place.
	if (Fault == EBodySetupCookFault::NoConvexCreated)
	{
		return;
	}
	for (FKConvexElem& Convex : AggGeom.ConvexElems)
	{
		// A hull that is already present is kept, not cooked again.
		if (Convex.GetChaosConvexMesh())
		{
			continue;
		}
		TSharedPtr<Chaos::FConvex, ESPMode::ThreadSafe> Cooked = MakeShared<Chaos::FConvex, ESPMode::ThreadSafe>();
		// A flat or too small point set gives no hull: the element stays uncooked and collides with nothing.
		if (Cooked->Build(Convex.VertexData))
		{
			Convex.SetChaosConvexMesh(MoveTemp(Cooked));
		}
	}
}

void UBodySetup::InvalidatePhysicsData()
{
	for (FKConvexElem& Convex : AggGeom.ConvexElems)
	{
		Convex.ResetChaosConvexMesh();
	}
	bCreatedPhysicsMeshes = false;
	bFailedToCreatePhysicsMeshes = false;
}

void UBodySetup::CopyBodyPropertiesFrom(const UBodySetup* FromSetup)
{
	if (FromSetup == nullptr || FromSetup == this)
	{
		return;
	}
	AggGeom = FromSetup->AggGeom;
	CollisionTraceFlag = FromSetup->CollisionTraceFlag;
}

void UBodySetup::SetCookFaultForTesting(EBodySetupCookFault Fault)
{
	GCookFault.store(Fault, std::memory_order_relaxed);
}

EBodySetupCookFault UBodySetup::GetCookFaultForTesting()
{
	return GCookFault.load(std::memory_order_relaxed);
}

namespace
{
	const FRegisterClass GRegisterBodySetup = FRegisterClass::Make<UBodySetup, UObject>(TEXT("/Script/Engine"), TEXT("BodySetup"),
		[](TClassBuilder<UBodySetup>& B)
		{
			B.Property(TEXT("AggGeom"), &UBodySetup::AggGeom, CPF_Edit);
			B.Property(TEXT("CollisionTraceFlag"), &UBodySetup::CollisionTraceFlag, CPF_Edit);
		});
}
