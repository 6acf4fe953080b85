/*
 * Keeps an async action referenced by a game instance while it works, so that garbage collection
 * doesn't take it early. Registration adds the reference, and SetReadyToDestroy must be called to
 * give it up.
 */
#include "Kismet/BlueprintAsyncActionBase.h"

#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "UObject/ReflectionRegistry.h"

void UBlueprintAsyncActionBase::RegisterWithGameInstance(const UObject* WorldContextObject)
{
	if (WorldContextObject == nullptr)
	{
		return;
	}
	if (UWorld* World = WorldContextObject->GetWorld())
	{
		if (UGameInstance* GameInstance = World->GetGameInstance())
		{
			RegisterWithGameInstance(GameInstance);
		}
	}
}

void UBlueprintAsyncActionBase::RegisterWithGameInstance(UGameInstance* GameInstance)
{
	if (GameInstance == nullptr)
	{
		return;
	}
	// Moving to another instance drops the old reference first, so the action isn't left
	// registered with both.
	if (UGameInstance* Previous = RegisteredWithGameInstance.Get(); Previous && Previous != GameInstance)
	{
		Previous->UnregisterReferencedObject(this);
	}
	GameInstance->RegisterReferencedObject(this);
	RegisteredWithGameInstance = GameInstance;
}

UGameInstance* UBlueprintAsyncActionBase::GetRegisteredGameInstance() const
{
	return RegisteredWithGameInstance.Get();
}

void UBlueprintAsyncActionBase::SetReadyToDestroy()
{
	// Get yields null if the instance is already gone or was never set, so a repeated call does
	// nothing.
	if (UGameInstance* GameInstance = RegisteredWithGameInstance.Get())
	{
		GameInstance->UnregisterReferencedObject(this);
	}
	RegisteredWithGameInstance.Reset();
}

namespace
{
	const FRegisterClass GRegisterBlueprintAsyncActionBase = FRegisterClass::Make<UBlueprintAsyncActionBase, UObject>(
		TEXT("/Script/Engine"), TEXT("BlueprintAsyncActionBase"), [](TClassBuilder<UBlueprintAsyncActionBase>& B)
		{ B.Function(TEXT("Activate"), FUNC_Native | FUNC_Public | FUNC_BlueprintCallable); });
}
