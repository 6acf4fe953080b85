#pragma once

// The game instance: lives for the whole game, outliving worlds, and keeps alive the
// objects registered with it (asynchronous actions register themselves so).

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

class UWorld;

/**
 * Owner of game-wide state. Objects passed to RegisterReferencedObject stay alive until
 * unregistered; GetWorld is the world it was given by UWorld::SetGameInstance.
 */
UCLASS()
class ENGINE_API UGameInstance : public UObject
{
	GENERATED_BODY()

public:
	virtual void Init() {}
	virtual void Shutdown() {}

	UWorld* GetWorld() const override { return World; }
	void SetWorld(UWorld* InWorld) { World = InWorld; }

	/** Keeps Object alive until UnregisterReferencedObject; registering twice keeps one entry. */
	void RegisterReferencedObject(UObject* Object);
	void UnregisterReferencedObject(UObject* Object);
	bool IsReferencedObjectRegistered(const UObject* Object) const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UWorld* World = nullptr;
	TArray<UObject*> ReferencedObjects;
};
