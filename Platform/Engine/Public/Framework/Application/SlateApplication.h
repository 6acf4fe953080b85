#pragma once

// The user-interface application: exists between Create (called when the engine
// object is made) and Shutdown, and hands out the renderer.

#include "CoreMinimal.h"
#include "Rendering/SlateRenderer.h"

/** The one user-interface application of the process; game-thread only. */
class FSlateApplication
{
public:
	/** Creates the application (again a no-op while it exists). */
	static void Create();
	static void Shutdown();
	static bool IsInitialized();
	/** The application; valid only while IsInitialized. */
	static FSlateApplication& Get();

	TSharedPtr<FSlateRenderer> GetRenderer() const { return Renderer; }

private:
	TSharedPtr<FSlateRenderer> Renderer;
};
