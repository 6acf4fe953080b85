/*
 * Holds the engine-wide object and the services reached through it: the three fonts, the user
 * settings and the game viewport. Creating a real engine object also starts the user interface.
 * The static font getters go through GEngine and give null while it is unset.
 */
#include "Engine/Engine.h"

#include "Engine/Font.h"
#include "Engine/GameViewportClient.h"
#include "GameFramework/GameUserSettings.h"
#include "Framework/Application/SlateApplication.h"
#include "UObject/ReflectionRegistry.h"
#include "UnrealClient.h"

UEngine* GEngine = nullptr;

void UEngine::PostInitProperties()
{
	UObject::PostInitProperties();
	// The class default object is only a template, so it stops here; otherwise it would make its
	// own fonts and settings and start the user interface too.
	if (HasAnyFlags(RF_ClassDefaultObject))
	{
		return;
	}
	// The engine's three font roles, all DejaVu Sans, at the sizes the legacy calls use.
	SmallFont = NewObject<UFont>(this, FName(TEXT("SmallFont")));
	SmallFont->LegacyFontSize = 9.0f;
	MediumFont = NewObject<UFont>(this, FName(TEXT("MediumFont")));
	MediumFont->LegacyFontSize = 12.0f;
	LargeFont = NewObject<UFont>(this, FName(TEXT("LargeFont")));
	LargeFont->LegacyFontSize = 20.0f;
	GameUserSettings = NewObject<UGameUserSettings>(this, FName(TEXT("GameUserSettings")));
	// The user interface starts with the engine, as in the engine's start-up; it then lives for the process.
	FSlateApplication::Create();
}

UFont* UEngine::GetSmallFont() { return GEngine ? GEngine->SmallFont : nullptr; }

UFont* UEngine::GetMediumFont() { return GEngine ? GEngine->MediumFont : nullptr; }

UFont* UEngine::GetLargeFont() { return GEngine ? GEngine->LargeFont : nullptr; }

void UEngine::RedrawViewports(bool bShouldPresent)
{
	// Does nothing until a live viewport client with a viewport exists. The draw runs through
	// FViewport::Draw back into the client.
	if (IsValid(GameViewport) && GameViewport->Viewport)
	{
		GameViewport->Viewport->Draw(bShouldPresent);
	}
}

void UEngine::AddReferencedObjects(FReferenceCollector& Collector)
{
	// Reporting these members keeps the objects made in PostInitProperties from being collected
	// while the engine lives.
	Collector.AddReferencedObject(GameViewport);
	Collector.AddReferencedObject(SmallFont);
	Collector.AddReferencedObject(MediumFont);
	Collector.AddReferencedObject(LargeFont);
	Collector.AddReferencedObject(GameUserSettings);
}

namespace
{
	const FRegisterClass GRegisterEngine = FRegisterClass::Make<UEngine, UObject>(TEXT("/Script/Engine"), TEXT("Engine"), [](TClassBuilder<UEngine>&) {});
	const FRegisterClass GRegisterFont = FRegisterClass::Make<UFont, UObject>(TEXT("/Script/Engine"), TEXT("Font"), [](TClassBuilder<UFont>&) {});
}
