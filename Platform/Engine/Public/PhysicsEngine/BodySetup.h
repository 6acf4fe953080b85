#pragma once

// Body setup: the collision geometry of one mesh or component (its simple shapes) and their
// cooked physics data. Bodies are built from it when a component's physics state is created.

#include "CoreMinimal.h"
#include "Containers/EnumAsByte.h"
#include "Engine/EngineTypes.h"
#include "PhysicsEngine/AggregateGeom.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

/** Test seam: what the next cooking runs do wrong. */
enum class EBodySetupCookFault : uint8
{
	None,
	/** Cooking reports failure and cooks nothing. */
	CookFailed,
	/** Cooking reports success but creates no convex mesh. */
	NoConvexCreated,
};

/**
 * Simple collision of one body. CreatePhysicsMeshes cooks every convex element into an exact
 * hull with polygon faces (flat or too small point sets stay uncooked, which is not a failure);
 * InvalidatePhysicsData drops what was cooked. Game thread only.
 */
UCLASS()
class ENGINE_API UBodySetup : public UObject
{
	GENERATED_BODY()

public:
	UPROPERTY()
	FKAggregateGeom AggGeom;

	/** Which geometry simple and complex queries use; CTF_UseDefault means the project default. */
	UPROPERTY()
	TEnumAsByte<ECollisionTraceFlag> CollisionTraceFlag = CTF_UseDefault;

	/** Set by CreatePhysicsMeshes once cooking ran, cleared by InvalidatePhysicsData. */
	bool bCreatedPhysicsMeshes = false;
	/** Set when the last cooking failed. */
	bool bFailedToCreatePhysicsMeshes = false;

	/** The flag with CTF_UseDefault resolved to the project default, CTF_UseSimpleAndComplex. */
	ECollisionTraceFlag GetCollisionTraceFlag() const;

	/** Cooks the convex elements that are not cooked yet; does nothing when cooking already ran. */
	void CreatePhysicsMeshes();
	/** Drops every cooked convex and the cooking flags, so the next CreatePhysicsMeshes cooks again. */
	void InvalidatePhysicsData();
	void ClearPhysicsMeshes() { InvalidatePhysicsData(); }

	/** Copies the geometry and trace flag of another body setup; cooked data comes along. */
	void CopyBodyPropertiesFrom(const UBodySetup* FromSetup);

	/** Process-wide test seam; FScopedBodySetupCookFault sets and restores it. */
	static void SetCookFaultForTesting(EBodySetupCookFault Fault);
	static EBodySetupCookFault GetCookFaultForTesting();
};

/** Makes cooking misbehave for its lifetime. */
class FScopedBodySetupCookFault
{
public:
	explicit FScopedBodySetupCookFault(EBodySetupCookFault Fault) : Previous(UBodySetup::GetCookFaultForTesting()) { UBodySetup::SetCookFaultForTesting(Fault); }
	~FScopedBodySetupCookFault() { UBodySetup::SetCookFaultForTesting(Previous); }
	FScopedBodySetupCookFault(const FScopedBodySetupCookFault&) = delete;
	FScopedBodySetupCookFault& operator=(const FScopedBodySetupCookFault&) = delete;

private:
	EBodySetupCookFault Previous;
};
