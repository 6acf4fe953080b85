/*
 * Keeps registered objects alive by reporting them to the garbage collector, along with the
 * instance's world, until they are unregistered.
 */
#include "Engine/GameInstance.h"

#include "Engine/World.h"
#include "UObject/ReflectionRegistry.h"

void UGameInstance::RegisterReferencedObject(UObject* Object)
{
	if (Object)
	{
		// Registrations are not counted: registering an object twice stores one entry, and a
		// single unregister releases it.
		ReferencedObjects.AddUnique(Object);
	}
}

void UGameInstance::UnregisterReferencedObject(UObject* Object)
{
	ReferencedObjects.RemoveSingle(Object);
}

bool UGameInstance::IsReferencedObjectRegistered(const UObject* Object) const
{
	// The cast only matches the array's element type; the object is not changed.
	return Object != nullptr && ReferencedObjects.Contains(const_cast<UObject*>(Object));
}

void UGameInstance::AddReferencedObjects(FReferenceCollector& Collector)
{
	Collector.AddReferencedObjects(ReferencedObjects);
	// The collector clears references to garbage; those entries are dropped.
	ReferencedObjects.Remove(nullptr);
	Collector.AddReferencedObject(World);
}

namespace
{
	const FRegisterClass GRegisterGameInstance =
		FRegisterClass::Make<UGameInstance, UObject>(TEXT("/Script/Engine"), TEXT("GameInstance"), [](TClassBuilder<UGameInstance>&) {});
}
