/*
 * Sorts bodies for collision: which kinds of collision a body takes part in, which channel it
 * belongs to and how it responds to each channel. The three predicates split an ECollisionEnabled
 * value into physics, query and probe parts, which can overlap. FCollisionResponseContainer uses
 * the channel's number as an array index, so the order of ECollisionChannel matters to it. The
 * registration at the end lists the ECollisionEnabled names by hand, so a new enumerator has to be
 * added there too.
 */
#pragma once

#include "CoreMinimal.h"
#include "Containers/EnumAsByte.h"
#include "UObject/ObjectMacros.h"
#include "UObject/ReflectionRegistry.h"

/** Which kinds of collision a body takes part in. */
UENUM(BlueprintType)
namespace ECollisionEnabled
{
	enum Type : int
	{
		NoCollision,
		QueryOnly,
		PhysicsOnly,
		QueryAndPhysics,
		ProbeOnly,
		QueryAndProbe,
	};
}

// Probe modes do not count as physics: QueryAndProbe is false here but true for both the query and
// the probe test.
inline bool CollisionEnabledHasPhysics(ECollisionEnabled::Type CollisionEnabled)
{
	return CollisionEnabled == ECollisionEnabled::PhysicsOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics;
}

inline bool CollisionEnabledHasQuery(ECollisionEnabled::Type CollisionEnabled)
{
	return CollisionEnabled == ECollisionEnabled::QueryOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics ||
		CollisionEnabled == ECollisionEnabled::QueryAndProbe;
}

inline bool CollisionEnabledHasProbe(ECollisionEnabled::Type CollisionEnabled)
{
	return CollisionEnabled == ECollisionEnabled::ProbeOnly || CollisionEnabled == ECollisionEnabled::QueryAndProbe;
}

/** The object and trace channels bodies are sorted into. */
enum ECollisionChannel : int
{
	ECC_WorldStatic,
	ECC_WorldDynamic,
	ECC_Pawn,
	ECC_Visibility,
	ECC_Camera,
	ECC_PhysicsBody,
	ECC_Vehicle,
	ECC_Destructible,
	ECC_EngineTraceChannel1,
	ECC_EngineTraceChannel2,
	ECC_EngineTraceChannel3,
	ECC_EngineTraceChannel4,
	ECC_EngineTraceChannel5,
	ECC_EngineTraceChannel6,
	// Game channels follow eight named and six engine ones, so this is 14 and
	// ECC_GameTraceChannel18 is 31.
	ECC_GameTraceChannel1,
	ECC_GameTraceChannel2,
	ECC_GameTraceChannel3,
	ECC_GameTraceChannel4,
	ECC_GameTraceChannel5,
	ECC_GameTraceChannel6,
	ECC_GameTraceChannel7,
	ECC_GameTraceChannel8,
	ECC_GameTraceChannel9,
	ECC_GameTraceChannel10,
	ECC_GameTraceChannel11,
	ECC_GameTraceChannel12,
	ECC_GameTraceChannel13,
	ECC_GameTraceChannel14,
	ECC_GameTraceChannel15,
	ECC_GameTraceChannel16,
	ECC_GameTraceChannel17,
	ECC_GameTraceChannel18,
	ECC_OverlapAll_Deprecated,
	ECC_MAX,
};

enum ECollisionResponse : int
{
	ECR_Ignore,
	ECR_Overlap,
	ECR_Block,
	ECR_MAX,
};

/** Which geometry of a body setup simple and complex queries use. */
enum ECollisionTraceFlag : int
{
	/** The project default, which is CTF_UseSimpleAndComplex. */
	CTF_UseDefault,
	CTF_UseSimpleAndComplex,
	CTF_UseSimpleAsComplex,
	CTF_UseComplexAsSimple,
	CTF_MAX,
};

/** One response per channel. */
struct FCollisionResponseContainer
{
	// The array has no initialiser of its own, so both constructors fill every entry; the default
	// blocks everything.
	FCollisionResponseContainer() { SetAllChannels(ECR_Block); }
	explicit FCollisionResponseContainer(ECollisionResponse Response) { SetAllChannels(Response); }

	void SetAllChannels(ECollisionResponse Response)
	{
		for (uint8& Entry : EnumArray)
		{
			Entry = uint8(Response);
		}
	}
	// Channel is used as an index without a check, so it must lie in 0 to 31,
	// ECC_GameTraceChannel18 being the last that fits.
	void SetResponse(ECollisionChannel Channel, ECollisionResponse Response) { EnumArray[Channel] = uint8(Response); }
	ECollisionResponse GetResponse(ECollisionChannel Channel) const { return ECollisionResponse(EnumArray[Channel]); }

	// One byte per channel, enough for the ECollisionResponse values 0 to 3.
	uint8 EnumArray[32];
};

// An inline variable: one registrant for the program, whichever units include this header.
inline const FRegisterEnum GRegisterEnum_ECollisionEnabled = FRegisterEnum::Make<ECollisionEnabled::Type>(
	TEXT("/Script/Engine"), TEXT("ECollisionEnabled"), UEnum::ECppForm::Namespaced,
	{
		{TEXT("NoCollision"), ECollisionEnabled::NoCollision},
		{TEXT("QueryOnly"), ECollisionEnabled::QueryOnly},
		{TEXT("PhysicsOnly"), ECollisionEnabled::PhysicsOnly},
		{TEXT("QueryAndPhysics"), ECollisionEnabled::QueryAndPhysics},
		{TEXT("ProbeOnly"), ECollisionEnabled::ProbeOnly},
		{TEXT("QueryAndProbe"), ECollisionEnabled::QueryAndProbe},
	});
