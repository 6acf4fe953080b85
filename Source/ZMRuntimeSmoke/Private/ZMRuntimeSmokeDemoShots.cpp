// The device demo's unattended aids: screenshots at six moments of the first passes (and one
// per quality in cycle mode), and the cycle mode, which presses the demo's own buttons through
// the same path as a user to generate and measure every quality, replaces a running
// generation once, taps the bowl and reports that it is done.

#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "UnrealClient.h"
#include "ZMRuntimeSmokeDemo.h"

namespace
{
	struct FMoment
	{
		EDemoPhase Phase;
		double Seconds;
		const TCHAR* Name;
	};

	const FMoment Moments[6] = {
		{EDemoPhase::DropBefore, 0.95, TEXT("1-before")},
		{EDemoPhase::FirstGeneration, 0.05, TEXT("2-generating")},
		{EDemoPhase::DropAfter, 1.6, TEXT("3-catching")},
		{EDemoPhase::Free, 0.3, TEXT("4-result")},
		{EDemoPhase::Free, 8.0, TEXT("5-free")},
		{EDemoPhase::Free, 18.0, TEXT("6-later")},
	};

	void RequestShot(const FString& Name)
	{
		FScreenshotRequest::RequestScreenshot(Name, true, false, false);
	}
}

void AZMRuntimeSmokeDemo::TakeShots()
{
	if (!bShots || ShotIndex > 5)
	{
		return;
	}
	while (ShotIndex < 6 && uint8(Moments[ShotIndex].Phase) < uint8(Phase))
	{
		++ShotIndex;
	}
	if (ShotIndex < 6 && Moments[ShotIndex].Phase == Phase && StateClock >= Moments[ShotIndex].Seconds)
	{
		RequestShot(FString(TEXT("ZMDemo-")) + Moments[ShotIndex].Name);
		++ShotIndex;
	}
}

void AZMRuntimeSmokeDemo::RunCycle()
{
	const int32 N = Qualities.Num();
	const TArray<FButton>& Buttons = Layout.Buttons;
	if (CycleIndex < 0 || Buttons.Num() < N)
	{
		return;
	}
	const auto PressButton = [this, &Buttons](int32 Index)
	{ PressAt(Buttons[Index].Rect.GetCenter(), TEXT("cycle")); };
	if (Phase == EDemoPhase::Free)
	{
		if (CycleIndex >= 1 && CycleIndex <= N && StateClock >= 1.5 && !bCycleShotTaken)
		{
			if (bShots)
			{
				RequestShot(FString::Printf(TEXT("ZMDemo-q%d-%s"), CycleIndex, *QualityName(ResultQuality)));
			}
			bCycleShotTaken = true;
		}
		else if (CycleIndex <= N && StateClock >= 2.5)
		{
			bCycleShotTaken = false;
			const int32 Step = CycleIndex;
			++CycleIndex;
			// After the last quality Precise is pressed again, so the next step can replace its run.
			PressButton(Step < N ? Step : FMath::Min(N, 4) - 1);
		}
		else if (CycleIndex == N + 2 && StateClock >= 1.5)
		{
			const int32 Before = BallCounter;
			FVector2D Size(0.0, 0.0);
			if (const UGameViewportClient* GameViewport = GetWorld()->GetGameViewport())
			{
				GameViewport->GetViewportSize(Size);
			}
			PressAt(FVector2D(0.75 * Size.X, 0.55 * Size.Y), TEXT("cycle"));
			Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_CYCLE_DONE: qualities=%d tap_dropped=%d"), N, BallCounter - Before));
			CycleIndex = -1;
		}
	}
	else if (Phase == EDemoPhase::Regenerating && CycleIndex == N + 1 && StateClock >= 0.5)
	{
		CycleIndex = N + 2;
		PressButton(0);
	}
}
