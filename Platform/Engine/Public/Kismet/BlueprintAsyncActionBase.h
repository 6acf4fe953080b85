#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"
#include "UObject/WeakObjectPtr.h"

#include "BlueprintAsyncActionBase.generated.h"

class UGameInstance;

/**
 * Base of Blueprint asynchronous actions. An action is a collector-owned object
 * that game code creates, activates, and that finishes on its own later. While it
 * runs, the game instance it registered with keeps it alive; SetReadyToDestroy ends
 * that hold, after which the action lives only as long as something references it.
 */
UCLASS()
class ENGINE_API UBlueprintAsyncActionBase : public UObject
{
	GENERATED_BODY()

public:
	/** Starts the action; the base does nothing. */
	virtual void Activate() {}

	/** Registers with the game instance of the context object's world, when there is one. */
	virtual void RegisterWithGameInstance(const UObject* WorldContextObject);
	/** Makes GameInstance keep this action alive, moving the hold from any earlier game instance. */
	virtual void RegisterWithGameInstance(UGameInstance* GameInstance);
	/** Releases the game instance's hold; calling it again does nothing. */
	virtual void SetReadyToDestroy();

	/** The game instance holding this action, or null. */
	UGameInstance* GetRegisteredGameInstance() const;

protected:
	TWeakObjectPtr<UGameInstance> RegisteredWithGameInstance;
};
