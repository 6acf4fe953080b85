#pragma once

// The physics scene of one world. It owns a Bullet dynamics world (in single precision, metres
// inside), into which bodies are added as static collision objects; rigid bodies and stepping
// can be added to the same world. Engine units (centimetres) are used at every boundary.

#include "CoreMinimal.h"
#include "Templates/UniquePtr.h"

/** Made by UWorld::CreateWorld and released with the world. Game thread only. */
class ENGINE_API FPhysScene
{
public:
	/** Metres per engine unit inside the scene. */
	static constexpr double UnitsToMetres = 0.01;

	FPhysScene();
	~FPhysScene();
	FPhysScene(const FPhysScene&) = delete;
	FPhysScene& operator=(const FPhysScene&) = delete;

	/** Bodies currently in the scene. */
	int32 GetNumBodies() const;

	/** The scene's Bullet world and the like; defined in the engine's private headers. */
	struct FImpl;
	FImpl& GetImpl() const { return *Impl; }

private:
	TUniquePtr<FImpl> Impl;
};
