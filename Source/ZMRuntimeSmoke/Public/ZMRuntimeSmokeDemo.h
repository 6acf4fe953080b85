#pragma once

// The device demo and its heads-up display. The game mode spawns the demo at the world origin
// after its checks in device-demo mode and gives the first player the HUD class. The demo
// builds a bowl at run time, drops balls on it before and after generating its collision,
// measures how closely the generated hulls follow the bowl's ideal inner surface, and lets the
// user regenerate at other qualities; every event is one line of its report log
// (<project>/Saved/Logs/ZMRuntimeDemo.log), each starting with "ZM_DEVICE_DEMO_".

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "GameFramework/HUD.h"
#include "Math/Box2D.h"
#include "Math/IntPoint.h"
#include "Templates/Tuple.h"
#include "ZMTypes.h"

#include "ZMRuntimeSmokeDemo.generated.h"

class ACameraActor;
class AStaticMeshActor;
class UDynamicMeshComponent;
class ULineBatchComponent;
class UMaterialInterface;
class UStaticMesh;
class UZMGenerateCollisionAsyncAction;

/** Phases of the drop-and-measure passes, in the order the normal road takes them. */
UENUM()
enum class EDemoPhase : uint8
{
	Waiting = 0,
	DropBefore = 1,
	FirstGeneration = 2,
	DropAfter = 3,
	Free = 4,
	GenerationFailed = 5,
	Regenerating = 6,
	DropRegenerated = 7,
};

/**
 * The device-demo actor. BeginPlay builds the scene (bowl, lights, camera, hull outlines,
 * qualities) and starts a fresh report log; Tick runs the phases, polls input and drives the
 * cycle mode and screenshots. At most one generation run is current: starting one cancels the
 * one still going, whose late completion reaches nobody. The bowl only ever carries the
 * collision of the last successful run. Game thread only.
 */
UCLASS()
class AZMRuntimeSmokeDemo : public AActor
{
	GENERATED_BODY()

public:
	/** One selectable quality: the name on its button and in report lines, and its full settings. */
	struct FQuality
	{
		FString Name;
		FZMDecompositionSettings Settings;
	};

	/** One on-screen button: drawn rectangle, pixel rectangle that takes presses, caption, highlight, progress bar (-1 none). */
	struct FButton
	{
		FBox2D Rect = FBox2D(ForceInit);
		FBox2D HitRect = FBox2D(ForceInit);
		FString Caption;
		bool bSelected = false;
		float ProgressFill = -1.0f;
	};

	/**
	 * The display's view of the screen in one frame: viewport pixels, canvas units and how one
	 * maps onto the other (pixel = CanvasOrigin + point x CanvasScale), the safe zone, and the
	 * buttons with Rect in pixels.
	 */
	struct FLayout
	{
		FIntPoint Viewport = FIntPoint(0, 0);
		FVector2D Canvas = FVector2D(0.0, 0.0);
		FVector2D CanvasOrigin = FVector2D(0.0, 0.0);
		FVector2D CanvasScale = FVector2D(1.0, 1.0);
		float CanvasDpi = 1.0f;
		FIntPoint UnsafeCanvas = FIntPoint(0, 0);
		int32 SafePad[4] = {0, 0, 0, 0};
		FIntPoint SafeOf = FIntPoint(0, 0);
		bool bTouchLayout = false;
		TArray<FButton> Buttons;
	};

	AZMRuntimeSmokeDemo();
	virtual ~AZMRuntimeSmokeDemo() override;
	virtual void Tick(float DeltaSeconds) override;

	/** Appends Line and a line feed to the report log; write failures are ignored. */
	void Report(const FString& Line) const;
	/** The report log's file: "ZMRuntimeDemo.log" in the project's log folder. */
	static FString ReportPath();
	/** Signed distance (cm) from (Radius, Height) of the bowl's half-plane to its ideal inner surface curve: positive at or above it. */
	static double CurveDistance(double Radius, double Height);

	/** The buttons for a canvas of that size, in canvas units; none outside Free, Regenerating and DropRegenerated. */
	void GetButtons(float Width, float Height, TArray<FButton>& Out) const;
	/** Count equal boxes in one row at the upper right, desktop or touch proportions. */
	static void LayoutButtons(float Width, float Height, bool bTouch, int32 Count, TArray<FBox2D>& Out);
	/** Derives the hit rectangles, keeps the layout and reports it when it changed. */
	void SetLayout(FLayout&& NewLayout);
	/** One press at a viewport pixel; Source is "touch", "mouse" or "cycle". */
	void PressAt(const FVector2D& Position, const TCHAR* Source);
	/** Appends the status lines with their colour index (0 text, 1 accent, 2 alert, 3 muted). */
	void GetStatus(TArray<TTuple<FString, int32>>& OutLines) const;

	/** Cancels a current run and starts one of that quality (a valid index) for the bowl. */
	void StartGeneration(int32 QualityIndex);
	/** Redraws the hull outlines of the bowl's current collision. */
	void Redraw();
	/** Drops one ball at the horizontal offset (cm) from the bowl axis. */
	void DropBall(const FVector2D& Offset);
	/** Measures the bowl's current collision by traces and sphere sweeps into the gap fields. */
	void Measure();

	// Reflected references, kept alive by the collector.
	UPROPERTY()
	ULineBatchComponent* Outlines = nullptr;
	UPROPERTY()
	UDynamicMeshComponent* Bowl = nullptr;
	UPROPERTY()
	UZMGenerateCollisionAsyncAction* Action = nullptr;
	UPROPERTY()
	UStaticMesh* SphereMesh = nullptr;
	UPROPERTY()
	UMaterialInterface* BaseMaterial = nullptr;
	UPROPERTY()
	ACameraActor* Camera = nullptr;
	UPROPERTY()
	TArray<AStaticMeshActor*> Balls;

	FLayout Layout;
	FString LastLayoutLine;
	TArray<FQuality> Qualities;
	int32 DefaultQuality = 0;
	int32 ResultQuality = -1;
	int32 GeneratingQuality = -1;
	double GapMean = -1.0;
	double GapMax = -1.0;
	double BallMean = -1.0;
	double BallMax = -1.0;
	double BallCentre = -1.0;
	double BallWall = -1.0;
	double RestMean = -1.0;
	double RestMax = -1.0;
	int32 TraceMisses = 0;
	int32 TraceCount = 0;
	int32 SphereMisses = 0;
	FString Notice;
	bool bShowHulls = true;
	int32 CycleIndex = -1;
	bool bCycleShotTaken = false;
	EDemoPhase Phase = EDemoPhase::Waiting;
	double StateClock = 0.0;
	double SettleClock = 0.0;
	double GenerationStart = 0.0;
	double WallSeconds = 0.0;
	double SolveSeconds = 0.0;
	double NextDropTime = 0.0;
	int32 DropIndex = 0;
	int32 CaughtBefore = -1;
	int32 CaughtAfter = -1;
	int32 HullCount = 0;
	int32 BallCounter = 0;
	float LastFraction = 0.0f;
	FString FailReason;
	FString BackendUsed;
	bool bViewSet = false;
	bool bWasPressed = false;
	bool bShots = false;
	int32 ShotIndex = 0;

protected:
	virtual void BeginPlay() override;

private:
	friend struct FZMRuntimeSmokeDemoReflection;

	void BuildBowl();
	void BuildLights();
	/** Step 5 of BeginPlay: the four fixed qualities and those of "ZMDemoTry=". */
	void BuildQualities();
	/** The window of step 7 of BeginPlay. */
	void SizeWindow();
	void HandleTap();
	void RunCycle();
	void TakeShots();
	/** Moves to NewPhase with both phase clocks and the drop index at zero. */
	void EnterPhase(EDemoPhase NewPhase);
	/** Runs one drop pass; true on the tick it ends. */
	bool RunDropPass(float DeltaSeconds);
	/** Balls inside the bowl's caught region. */
	int32 CountCaught() const;
	/** The rest gaps of the caught balls. */
	void MeasureRest();
	/** The root component's world location, or zero. */
	FVector BowlOrigin() const;
	const FString& QualityName(int32 Index) const;

	UFUNCTION()
	void Completed(bool bSuccess, const FZMCollisionResult& Result, float InFraction, const FString& InStage);
	UFUNCTION()
	void Progress(bool bSuccess, const FZMCollisionResult& Result, float InFraction, const FString& InStage);
};

/** The device demo's heads-up display: title, checks, and the demo's buttons and status; hands the layout to the demo. */
UCLASS()
class AZMRuntimeSmokeHUD : public AHUD
{
	GENERATED_BODY()

public:
	virtual ~AZMRuntimeSmokeHUD() override;
	virtual void DrawHUD() override;
};
