#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "UObject/ObjectMacros.h"

#include "ZMTypes.generated.h"

/** The kind of one stored shape or of one requested fit. */
UENUM(BlueprintType)
enum class EZMHullType : uint8
{
	Convex = 0,
	Box = 1,
	Sphere = 2,
	Capsule = 3,
	Cylinder = 4,
	/** A request to decompose into several shapes; never the type of a stored shape. */
	AutoDecompose = 5,
};

UENUM(BlueprintType)
enum class EZMQualityPreset : uint8
{
	Draft = 0,
	Balanced = 1,
	Precise = 2,
	Turbo = 3,
};

/** Reflected for scripts; no code of this build reads it. */
UENUM(BlueprintType)
enum class EZMAuthoringMeshSource : uint8
{
	Automatic = 0,
	Source = 1,
	RenderFallback = 2,
};

/** Settings of one single-shape fit. */
USTRUCT(BlueprintType)
struct ZEMLOCORE_API FZMFitSettings
{
	GENERATED_BODY()

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 MaxVertices = 64;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double Inflate = 0.0;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double Tolerance = 0.01;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	bool bUseAxisAlignedBox = false;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 CylinderSides = 16;
};

/** The knobs of one decomposition request. The defaults are the Balanced preset. */
USTRUCT(BlueprintType)
struct ZEMLOCORE_API FZMDecompositionSettings
{
	GENERATED_BODY()

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	FName BackendName = FName(TEXT("CoACD"));

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double Threshold = 0.05;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 MaxHulls = 32;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 MaxVertices = 64;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 SampleResolution = 2000;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 SearchIterations = 60;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 SearchDepth = 3;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 Seed = 42;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	bool bPreprocess = true;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	bool bPreferPrimitives = false;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double PrimitiveTolerance = 0.25;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double MergeTolerance = 0.0;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double MinVolume = 0.001;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	bool bProtectNegativeSpace = false;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double NegativeSpaceRadius = 5.0;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	bool bProtectWalkableClearance = false;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double WalkableSlopeDegrees = 45.0;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double WalkableClearanceTolerance = 0.25;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double WalkableClearanceHeight = 180.0;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 WalkableMaxSamples = 1024;
};

/** One collision shape. */
USTRUCT(BlueprintType)
struct ZEMLOCORE_API FZMShape
{
	GENERATED_BODY()

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	FGuid HullId;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	FName Name;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	EZMHullType Type = EZMHullType::Convex;

	/** Places the shape; Vertices are given in this frame. */
	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	FTransform Transform;

	/** Box: full edge lengths along the local axes (not half-extents). */
	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	FVector Dimensions = FVector(0.0, 0.0, 0.0);

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double Radius = 0.0;

	/** Capsule: the segment between the hemisphere centres; Cylinder: the height. */
	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double Length = 0.0;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	TArray<FVector> Vertices;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	TEnumAsByte<ECollisionEnabled::Type> CollisionEnabled = ECollisionEnabled::QueryAndPhysics;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	bool bContributeToMass = true;
};

/** The outcome of one generation. */
USTRUCT(BlueprintType)
struct ZEMLOCORE_API FZMCollisionResult
{
	GENERATED_BODY()

	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	TArray<FZMShape> Shapes;

	/** Empty on success. */
	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	FString Error;

	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	TArray<FString> Warnings;

	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	TArray<FString> Notes;

	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	double SolveSeconds = 0.0;

	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	FName BackendUsed;

	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	bool bCancelled = false;

	/** Threads a "CoACD" solve was allowed, its own included. */
	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	int32 SolverThreads = 0;

	/** The most threads that worked on that solve at once. */
	UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Zemlo")
	int32 SolverThreadsUsed = 0;

	/** HashShapes of the shapes the "CoACD" solve returned; hidden from scripts. */
	UPROPERTY()
	uint64 SolverOutputHash = 0;

	/** Set when the "CoACD" failure text says the source is not a 2-manifold. Not reflected. */
	bool bSourceNotManifold = false;

	/** Success as every road reports it: no error, not cancelled, at least one shape. */
	bool IsSuccessful() const
	{
		return Error.IsEmpty() && !bCancelled && !Shapes.IsEmpty();
	}

	/**
	 * Fingerprint of the shapes' vertex output: 64-bit FNV-1a from a fixed start
	 * value over the shape count and, per shape, its vertex count and raw vertex
	 * bytes. No other field of a shape enters it.
	 */
	static uint64 HashShapes(TConstArrayView<FZMShape> Shapes);
};
