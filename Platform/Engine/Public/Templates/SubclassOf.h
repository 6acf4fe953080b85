#pragma once

// A class that is TClass or derives from it, as game code hands classes around
// (a HUD class, a pawn class). The stand-in has no class objects that can make
// instances, so a TSubclassOf carries the way to make its class: take one with
// TSubclassOf<TClass>::Of<TDerived>() where the engine would write TDerived::StaticClass().

#include "CoreMinimal.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "UObject/ReflectionRegistry.h"

#include <cstddef>
#include <type_traits>
#include <typeinfo>

/** TClass or a class derived from it; empty (null) by default. */
template <class TClass>
class TSubclassOf
{
public:
	using FSpawn = AActor* (*)(UWorld*, const FVector&, const FRotator&, const FActorSpawnParameters&);

	TSubclassOf() = default;
	TSubclassOf(std::nullptr_t) {}
	template <class TOther, std::enable_if_t<std::is_base_of_v<TClass, TOther>, int> = 0>
	TSubclassOf(const TSubclassOf<TOther>& Other) : Type(Other.Type), Spawn(Other.Spawn)
	{
	}

	/** The class TDerived. */
	template <class TDerived>
	static TSubclassOf Of()
	{
		static_assert(std::is_base_of_v<TClass, TDerived>, "TSubclassOf holds derived classes only");
		TSubclassOf Result;
		Result.Type = &typeid(TDerived);
		if constexpr (std::is_base_of_v<AActor, TDerived>)
		{
			Result.Spawn = [](UWorld* World, const FVector& Location, const FRotator& Rotation, const FActorSpawnParameters& Parameters) -> AActor*
			{ return World->SpawnActor<TDerived>(Location, Rotation, Parameters); };
		}
		return Result;
	}

	explicit operator bool() const { return Type != nullptr; }
	bool operator==(const TSubclassOf& Other) const { return Type == Other.Type || (Type && Other.Type && *Type == *Other.Type); }
	/** The reflected class, when the class is registered. */
	const UClass* Get() const { return Type ? FReflectionRegistry::Get().FindClassByType(*Type) : nullptr; }
	const std::type_info* GetType() const { return Type; }

	/** Spawns an actor of the class in World; null for an empty or non-actor class. */
	TClass* SpawnActor(UWorld* World, const FVector& Location, const FRotator& Rotation,
		const FActorSpawnParameters& Parameters = FActorSpawnParameters()) const
	{
		return (World && Spawn) ? dynamic_cast<TClass*>(Spawn(World, Location, Rotation, Parameters)) : nullptr;
	}

private:
	template <class>
	friend class TSubclassOf;

	const std::type_info* Type = nullptr;
	FSpawn Spawn = nullptr;
};
