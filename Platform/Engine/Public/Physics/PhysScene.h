#pragma once

// The physics scene of one world. It owns a Bullet dynamics world (in single precision, metres
// inside): static bodies and simulated rigid bodies share it, and the world's tick steps it.
// Engine units (centimetres) are used at every boundary.

#include "CoreMinimal.h"
#include "Templates/UniquePtr.h"

/** Made by UWorld::CreateWorld and released with the world. Game thread only. */
class ENGINE_API FPhysScene
{
public:
	/** Metres per engine unit inside the scene. */
	static constexpr double UnitsToMetres = 0.01;
	/** Longest sub-step of a frame and the most sub-steps a frame takes (the engine's substepping defaults). */
	static constexpr double MaxSubstepDeltaTime = 1.0 / 60.0;
	static constexpr int32 MaxSubsteps = 6;
	/** Friction and restitution of the engine's default physical material. */
	static constexpr double DefaultFriction = 0.7;
	static constexpr double DefaultRestitution = 0.3;
	/** Density of the default physical material, in g/cm³. */
	static constexpr double DefaultDensity = 1.0;

	FPhysScene();
	~FPhysScene();
	FPhysScene(const FPhysScene&) = delete;
	FPhysScene& operator=(const FPhysScene&) = delete;

	/** Bodies currently in the scene. */
	int32 GetNumBodies() const;

	/**
	 * Advances the simulation by DeltaSeconds in equal sub-steps of at most MaxSubstepDeltaTime
	 * (at most MaxSubsteps of them, so a long frame is slowed down), then copies every rigid
	 * body's transform and velocities back to its component.
	 */
	void Tick(float DeltaSeconds);

	/** The scene's Bullet world and the like; defined in the engine's private headers. */
	struct FImpl;
	FImpl& GetImpl() const { return *Impl; }

private:
	TUniquePtr<FImpl> Impl;
};
