#pragma once

// The engine object: the game viewport and the engine's fonts. Start-up makes it
// and sets GEngine (making it also creates the user-interface application and so
// the font measure service); the viewport is redrawn once a frame after the world ticks.

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "Engine.generated.h"

class UFont;
class UGameUserSettings;
class UGameViewportClient;

/** The engine: owns the game viewport client and the fonts it hands out. */
UCLASS()
class ENGINE_API UEngine : public UObject
{
	GENERATED_BODY()
public:
	/** The engine's medium font (DejaVu Sans here), or null without an engine. */
	static UFont* GetMediumFont();
	static UFont* GetSmallFont();
	static UFont* GetLargeFont();

	/** The game's user settings (window mode and resolution), made with the engine. */
	UGameUserSettings* GetGameUserSettings() { return GameUserSettings; }
	/** Draws the game viewport: the HUD every frame, and the whole view into any screenshot requested. */
	void RedrawViewports(bool bShouldPresent = true);

	void PostInitProperties() override;
	void AddReferencedObjects(FReferenceCollector& Collector) override;

	UPROPERTY()
	UGameViewportClient* GameViewport = nullptr;
	UPROPERTY()
	UFont* SmallFont = nullptr;
	UPROPERTY()
	UFont* MediumFont = nullptr;
	UPROPERTY()
	UFont* LargeFont = nullptr;
	UPROPERTY()
	UGameUserSettings* GameUserSettings = nullptr;
};

/** The running engine; null before start-up and after exit. */
extern ENGINE_API UEngine* GEngine;
