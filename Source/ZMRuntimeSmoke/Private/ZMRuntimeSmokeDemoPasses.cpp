// The device demo's frame: the phases of its drop-and-measure passes, the balls, which of them
// the bowl caught, and how closely the bowl's collision follows the ideal inner surface
// (line traces and sphere sweeps against the bowl alone).

#include "Camera/CameraActor.h"
#include "CollisionQueryParams.h"
#include "CollisionShape.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/HitResult.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformMisc.h"
#include "InputCoreTypes.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "ZMRuntimeSmokeDemo.h"
#include "ZMRuntimeSmokeDemoPrivate.h"

namespace
{
	/** Horizontal drop offsets of every pass, from the bowl axis. */
	const FVector2D FirstDrops[3] = {FVector2D(-52.0, 6.0), FVector2D(40.0, 38.0), FVector2D(8.0, -48.0)};
	/** Ring radii of the sphere probes. */
	const double ProbeRings[4] = {0.0, 40.0, 80.0, 110.0};

	/** Balls below this height are gone for good. */
	constexpr double LostHeight = -1500.0;
	/** Balls below this height no longer count for the still test. */
	constexpr double FallenHeight = -64.0;
	// In cm/s; a ball at or below this speed counts as still.
	constexpr double StillSpeed = 15.0;
}

// Restarting both clocks makes the time limits in Tick and RunDropPass count from the phase's
// start, and DropIndex = 0 arms the next three drops. The balls already lying there are left
// alone.
void AZMRuntimeSmokeDemo::EnterPhase(EDemoPhase NewPhase)
{
	Phase = NewPhase;
	StateClock = 0.0;
	SettleClock = 0.0;
	DropIndex = 0;
}

void AZMRuntimeSmokeDemo::Tick(float DeltaSeconds)
{
	AActor::Tick(DeltaSeconds);
	APlayerController* Player = GetWorld()->GetFirstPlayerController();
	// Retried each frame until both camera and player exist, then done once. Automatic camera
	// management is switched off first, so the controller does not pick its own view target again.
	if (!bViewSet && Camera && Player)
	{
		Player->bAutoManageActiveCameraTarget = false;
		Player->SetViewTarget(Camera);
		Player->ActivateTouchInterface(nullptr);
		Player->bShowMouseCursor = true;
		bViewSet = true;
	}
	if (Player && Player->WasInputKeyJustPressed(EKeys::Escape))
	{
		FPlatformMisc::RequestExit(false);
	}
	StateClock += DeltaSeconds;

	const FVector R = BowlOrigin();
	// Walks backwards so that removing an entry does not shift one that has yet to be visited.
	for (int32 I = Balls.Num() - 1; I >= 0; --I)
	{
		if (!IsValid(Balls[I]))
		{
			Balls.RemoveAt(I);
		}
		else if (Balls[I]->GetActorLocation().Z - R.Z < LostHeight)
		{
			Balls[I]->Destroy();
			Balls.RemoveAt(I);
		}
	}

	switch (Phase)
	{
	case EDemoPhase::Waiting:
		if (StateClock > 1.2)
		{
			EnterPhase(EDemoPhase::DropBefore);
		}
		break;
	case EDemoPhase::DropBefore:
		if (RunDropPass(DeltaSeconds))
		{
			// The balls must be counted before they are destroyed below.
			CaughtBefore = CountCaught();
			Measure();
			Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_GAP: no collision yet, traces missed %d/%d, spheres missed %d/37"), TraceMisses, TraceCount, SphereMisses));
			for (AStaticMeshActor* Ball : Balls)
			{
				if (IsValid(Ball))
				{
					Ball->Destroy();
				}
			}
			Balls.Reset();
			// The phase is entered before the generation starts, so nothing StartGeneration sets
			// is overwritten by the reset.
			EnterPhase(EDemoPhase::FirstGeneration);
			StartGeneration(DefaultQuality);
		}
		break;
	case EDemoPhase::DropAfter:
	case EDemoPhase::DropRegenerated:
		if (RunDropPass(DeltaSeconds))
		{
			CaughtAfter = CountCaught();
			// Only the resting balls are measured here; the gap and probe figures in the reports
			// are the values their fields already hold.
			MeasureRest();
			const FString& Preset = QualityName(ResultQuality);
			if (Phase == EDemoPhase::DropAfter)
			{
				// A pass needs both halves: no ball caught without collision and all three with
				// it.
				Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_%s: before=%d/3 after=%d/3 hulls=%d solve=%.3fs wall=%.3fs backend=%s preset=%s gap_mean=%.2fcm ")
										   TEXT("gap_max=%.2fcm rest_mean=%.2fcm device=%s os=%s"),
					CaughtAfter == 3 && CaughtBefore == 0 ? TEXT("PASS") : TEXT("FAIL"), CaughtBefore, CaughtAfter, HullCount, SolveSeconds, WallSeconds,
					*BackendUsed, *Preset, GapMean, GapMax, RestMean, *ZMDemo::DeviceText(), *ZMDemo::OSText()));
			}
			Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_QUALITY: preset=%s hulls=%d solve=%.3fs wall=%.3fs caught=%d/3 gap_mean=%.2fcm gap_max=%.2fcm ")
									   TEXT("gap_misses=%d/%d ball_mean=%.2fcm ball_max=%.2fcm ball_centre=%.2fcm ball_wall=%.2fcm rest_mean=%.2fcm rest_max=%.2fcm"),
				*Preset, HullCount, SolveSeconds, WallSeconds, CaughtAfter, GapMean, GapMax, TraceMisses, TraceCount, BallMean, BallMax, BallCentre, BallWall,
				RestMean, RestMax));
			// Comes after the reports because they depend on Phase, and it restarts StateClock, so
			// NextDropTime means 2.5 seconds into the free phase.
			EnterPhase(EDemoPhase::Free);
			NextDropTime = 2.5;
		}
		break;
	case EDemoPhase::Free:
		// Balls from passes and taps raise the counter too, so they use up the automatic drops.
		if (BallCounter <= 13 && StateClock > NextDropTime)
		{
			const double N = double(BallCounter);
			// Successive balls fall on a circle of 70 cm radius, 2.4 radians (about 137.5 degrees)
			// apart, so one does not land on the last.
			DropBall(FVector2D(70.0 * FMath::Cos(2.4 * N), 70.0 * FMath::Sin(2.4 * N)));
			NextDropTime = StateClock + 2.5;
		}
		break;
	case EDemoPhase::FirstGeneration:
	case EDemoPhase::Regenerating:
	case EDemoPhase::GenerationFailed:
		break;
	}

	if (Phase == EDemoPhase::Free || Phase == EDemoPhase::Regenerating || Phase == EDemoPhase::DropRegenerated)
	{
		HandleTap();
	}
	RunCycle();
	TakeShots();
}

// Returns true once the pass is over. Drops are due at 0, 0.4 and 0.8 seconds, and the loop
// catches up after a long frame: a first call at 0.9 seconds drops all three.
bool AZMRuntimeSmokeDemo::RunDropPass(float DeltaSeconds)
{
	while (DropIndex < 3 && StateClock >= 0.4 * DropIndex)
	{
		DropBall(FirstDrops[DropIndex]);
		++DropIndex;
	}
	if (DropIndex == 3)
	{
		const double BottomZ = BowlOrigin().Z;
		bool bStill = true;
		for (const AStaticMeshActor* Ball : Balls)
		{
			// Balls that fell past the bowl are ignored, as they keep their speed and would hold
			// up the pass.
			if (IsValid(Ball) && Ball->GetActorLocation().Z - BottomZ > FallenHeight && Ball->GetVelocity().Size() > StillSpeed)
			{
				bStill = false;
			}
		}
		// Any moving ball sets the clock back to zero, so the half second of rest must be
		// unbroken.
		SettleClock = bStill ? SettleClock + DeltaSeconds : 0.0;
	}
	const double MinimumSeconds = Phase == EDemoPhase::DropBefore ? 2.0 : 3.0;
	// The 30 second limit ends the pass even if a ball never comes to rest.
	return (StateClock >= MinimumSeconds && SettleClock >= 0.5) || StateClock > 30.0;
}

// Tests ball centres against a plain cylinder around the bowl axis, not the bowl's real shape, and
// counts whatever valid balls are in the list.
int32 AZMRuntimeSmokeDemo::CountCaught() const
{
	const FVector R = BowlOrigin();
	int32 Caught = 0;
	for (const AStaticMeshActor* Ball : Balls)
	{
		if (!IsValid(Ball))
		{
			continue;
		}
		const FVector P = Ball->GetActorLocation() - R;
		const double Height = P.Z;
		if (FVector2D(P.X, P.Y).Size() < ZMDemo::BowlRadius && Height > -ZMDemo::BallRadius && Height < ZMDemo::CaughtTop)
		{
			++Caught;
		}
	}
	return Caught;
}

void AZMRuntimeSmokeDemo::MeasureRest()
{
	const FVector R = BowlOrigin();
	RestMax = 0.0;
	double Sum = 0.0;
	int32 Count = 0;
	for (const AStaticMeshActor* Ball : Balls)
	{
		if (!IsValid(Ball))
		{
			continue;
		}
		const FVector P = Ball->GetActorLocation() - R;
		const double Radius = FVector2D(P.X, P.Y).Size();
		if (Radius < ZMDemo::BowlRadius && P.Z > -ZMDemo::BallRadius && P.Z < ZMDemo::CaughtTop)
		{
			// A ball touching the ideal surface has its centre one radius from the curve, so a
			// centre 17.5 cm away gives an error of 1.5 cm.
			const double D = FMath::Abs(CurveDistance(Radius, P.Z) - ZMDemo::BallRadius);
			Sum += D;
			++Count;
			RestMax = FMath::Max(RestMax, D);
		}
	}
	// -1 marks that no ball was in the bowl, which a mean of 0 could not tell from a perfect fit.
	RestMean = Count > 0 ? Sum / Count : -1.0;
}

// Offset is measured from the bowl axis. BallCounter rises only when a ball really spawned, and
// RunCycle uses the difference to report whether its tap dropped one.
void AZMRuntimeSmokeDemo::DropBall(const FVector2D& Offset)
{
	if (!SphereMesh)
	{
		return;
	}
	const FVector R = BowlOrigin();
	AStaticMeshActor* Ball = GetWorld()->SpawnActor<AStaticMeshActor>(FVector(R.X + Offset.X, R.Y + Offset.Y, R.Z + 210.0), FRotator(0.0, 0.0, 0.0));
	if (!Ball)
	{
		return;
	}
	UStaticMeshComponent* Mesh = Ball->GetStaticMeshComponent();
	// Static mesh actors start out static; the component must be movable before its mesh can be
	// changed at run time and before it can simulate.
	Mesh->SetMobility(EComponentMobility::Movable);
	Mesh->SetStaticMesh(SphereMesh);
	Mesh->SetWorldScale3D(FVector(ZMDemo::BallScale));
	if (BaseMaterial)
	{
		UMaterialInstanceDynamic* Tint = UMaterialInstanceDynamic::Create(BaseMaterial, Ball);
		Tint->SetVectorParameterValue(FName(TEXT("Color")), ZMDemo::Palette[BallCounter % 3]);
		Mesh->SetMaterial(0, Tint);
	}
	Mesh->SetCollisionProfileName(FName(TEXT("PhysicsActor")));
	// Continuous collision keeps a fast ball from stepping through the bowl's wall between two
	// physics steps.
	Mesh->BodyInstance.bUseCCD = true;
	Mesh->SetAngularDamping(1.5f);
	Mesh->SetSimulatePhysics(true);
	Balls.Add(Ball);
	++BallCounter;
	// Removes the oldest balls first, so at most 40 stay in the world.
	while (Balls.Num() > 40)
	{
		if (IsValid(Balls[0]))
		{
			Balls[0]->Destroy();
		}
		Balls.RemoveAt(0);
	}
}

// Probes the bowl component directly, so balls lying in it do not get in the way. Lines on an 8 cm
// grid give the surface gap; sweeps with a ball-sized sphere show where a ball would touch.
void AZMRuntimeSmokeDemo::Measure()
{
	const FVector R = BowlOrigin();
	const auto RadiusOf = [&R](const FVector& P)
	{ return FVector2D(P.X - R.X, P.Y - R.Y).Size(); };

	GapMax = 0.0;
	TraceMisses = 0;
	TraceCount = 0;
	double GapSum = 0.0;
	for (int32 X = -144; X <= 144; X += 8)
	{
		for (int32 Y = -144; Y <= 144; Y += 8)
		{
			// Cuts the square grid to a disc, so rays near and beyond the rim are not counted as
			// misses.
			if (FMath::Sqrt(double(X * X + Y * Y)) > 132.48)
			{
				continue;
			}
			++TraceCount;
			FHitResult Hit;
			const FVector Top(R.X + X, R.Y + Y, R.Z + 160.0);
			const FVector Bottom(R.X + X, R.Y + Y, R.Z - 40.0);
			if (Bowl && Bowl->LineTraceComponent(Hit, Top, Bottom, FCollisionQueryParams()))
			{
				// The bowl is round about its axis, so radius and height are enough to compare a
				// hit with the ideal curve.
				const double D = FMath::Abs(CurveDistance(RadiusOf(Hit.ImpactPoint), Hit.ImpactPoint.Z - R.Z));
				GapSum += D;
				GapMax = FMath::Max(GapMax, D);
			}
			else
			{
				++TraceMisses;
			}
		}
	}
	// The mean covers hits only and is -1 when there were none.
	GapMean = TraceCount > TraceMisses ? GapSum / (TraceCount - TraceMisses) : -1.0;

	BallMax = 0.0;
	BallCentre = -1.0;
	SphereMisses = 0;
	double BallSum = 0.0;
	int32 BallHits = 0;
	double WallSum = 0.0;
	int32 WallHits = 0;
	const FCollisionShape Probe = FCollisionShape::MakeSphere(float(ZMDemo::BallRadius));
	for (const double Ring : ProbeRings)
	{
		// All twelve angles coincide at radius 0, so the centre is swept once: 1 + 3 * 12 = 37
		// probes, the total the gap report prints.
		for (int32 K = 0; K < (Ring == 0.0 ? 1 : 12); ++K)
		{
			const float A = float(K) * 2.0f * UE_PI / 12.0f;
			const double X = R.X + Ring * double(FMath::Cos(A));
			const double Y = R.Y + Ring * double(FMath::Sin(A));
			FHitResult Hit;
			// A sweep that starts inside the collision has no first contact to measure, so it
			// counts as a miss.
			if (!Bowl || !Bowl->SweepComponent(Hit, FVector(X, Y, R.Z + 160.0), FVector(X, Y, R.Z - 40.0), FQuat::Identity, Probe) || Hit.bStartPenetrating)
			{
				++SphereMisses;
				continue;
			}
			// Location is the sphere's centre at contact, hence one radius is taken off, unlike
			// the line hits, which use the impact point.
			const double D = FMath::Abs(CurveDistance(RadiusOf(Hit.Location), Hit.Location.Z - R.Z) - ZMDemo::BallRadius);
			BallMax = FMath::Max(BallMax, D);
			BallSum += D;
			++BallHits;
			if (Ring == 0.0)
			{
				BallCentre = D;
			}
			if (Ring == 110.0)
			{
				WallSum += D;
				++WallHits;
			}
		}
	}
	BallMean = BallHits > 0 ? BallSum / BallHits : -1.0;
	BallWall = WallHits > 0 ? WallSum / WallHits : -1.0;
}
