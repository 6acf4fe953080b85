// The device demo's scene: the bowl built at run time as a solid of revolution, its ideal inner
// surface curve that every gap is measured against, three lights, the camera, the window and
// the report log. The passes, generation runs, input and display live in the units beside it.

#include "ZMRuntimeSmokeDemo.h"

#include "Camera/CameraActor.h"
#include "Camera/CameraComponent.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/LineBatchComponent.h"
#include "Components/PointLightComponent.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/MeshNormals.h"
#include "Engine/DirectionalLight.h"
#include "Engine/Engine.h"
#include "Engine/PointLight.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/GameUserSettings.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Materials/MaterialInterface.h"
#include "Misc/CommandLine.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "UObject/ReflectionRegistry.h"
#include "UObject/UObjectGlobals.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeSmokeDemoPrivate.h"
#include "ZMRuntimeSmokeGameMode.h"

using UE::Geometry::FDynamicMesh3;

namespace
{
	// A point of the bowl's cross-section: distance from the vertical axis and height above the
	// outer bottom, before the bowl is placed in the world.
	struct FProfilePoint
	{
		double Radius;
		double Height;
	};

	/** The angles' sines and cosines are taken in single precision, the rest in double, as the tables were made. */
	double SinF(float Angle) { return double(FMath::Sin(Angle)); }
	double CosF(float Angle) { return double(FMath::Cos(Angle)); }

	/** 26 points from the outer bottom up the outside, over the rim and down the inside. */
	const TArray<FProfilePoint>& Profile()
	{
		static const TArray<FProfilePoint> Points = []
		{
			TArray<FProfilePoint> Out;
			// A quarter ellipse from 7.5 to 90 degrees, ending at radius 158, height 100. Step 0
			// is left out because its radius is 0: a whole ring would fall on one point, which
			// BuildBowl adds as a single vertex.
			for (int32 I = 1; I <= 12; ++I)
			{
				const float T = FMath::DegreesToRadians(7.5f * float(I));
				Out.Add({158.0 * SinF(T), 100.0 * (1.0 - CosF(T))});
			}
			// The flat rim lies 4 above the ends of both walls and is narrower than the gap
			// between them (radius 144 to 158), so each edge is bevelled.
			Out.Add({154.5, 104.0});
			Out.Add({147.5, 104.0});
			// Counted downwards so that the profile goes on from the rim without a jump. The inner
			// ellipse has its lowest point at height 12, which is the wall's thickness at the
			// centre.
			for (int32 I = 12; I >= 1; --I)
			{
				const float T = FMath::DegreesToRadians(7.5f * float(I));
				Out.Add({144.0 * SinF(T), 12.0 + 88.0 * (1.0 - CosF(T))});
			}
			return Out;
		}();
		return Points;
	}

	/** Cosine and sine of k x 7.5 degrees, k = 0..47. */
	const TArray<FVector2D>& Around()
	{
		static const TArray<FVector2D> Pairs = []
		{
			TArray<FVector2D> Out;
			// 48 steps of 7.5 degrees make the full turn. The 360 degree direction is not stored,
			// as it would repeat the first; BuildBowl wraps the index instead.
			for (int32 K = 0; K < 48; ++K)
			{
				const float A = FMath::DegreesToRadians(7.5f * float(K));
				Out.Add(FVector2D(CosF(A), SinF(A)));
			}
			return Out;
		}();
		return Pairs;
	}

	// The number of steps, not of points: Curve holds 513 entries, because both ends are included.
	constexpr int32 CurvePoints = 512;

	/** Angle i x (pi/2) / 512 of the inner curve, in single precision. */
	float CurveAngle(int32 I)
	{
		return float(I) * (UE_PI / 2.0f) / float(CurvePoints);
	}

	// Samples of the ideal inner surface, from (0, 12) at the bottom to (144, 100) at the edge.
	// CurveDistance uses them to find the right stretch of the curve before it refines. They are
	// computed once, on first use.
	const TArray<FProfilePoint>& Curve()
	{
		static const TArray<FProfilePoint> Points = []
		{
			TArray<FProfilePoint> Out;
			for (int32 I = 0; I <= CurvePoints; ++I)
			{
				const float A = CurveAngle(I);
				Out.Add({144.0 * SinF(A), 12.0 + 88.0 * (1.0 - CosF(A))});
			}
			return Out;
		}();
		return Points;
	}

	/** The desktop width's four fifths, kept between 960 and 1600. */
	int32 WindowWidth(int32 DesktopWidth)
	{
		// A desktop 1920 wide gives 1536; 2560 gives 2048, cut to 1600; 1024 gives 819, raised to
		// 960.
		int32 Width = (4 * DesktopWidth) / 5;
		Width = FMath::Min(Width, 1600);
		return Width <= 960 ? 960 : Width;
	}
}

namespace ZMDemo
{
	FString DeviceText() { return FPlatformMisc::GetDeviceMakeAndModel(); }
	FString OSText() { return FPlatformMisc::GetOSVersion(); }
}

AZMRuntimeSmokeDemo::AZMRuntimeSmokeDemo()
{
	RootComponent = CreateDefaultSubobject<USceneComponent>(FName(TEXT("Root")));
	PrimaryActorTick.bCanEverTick = true;
}

AZMRuntimeSmokeDemo::~AZMRuntimeSmokeDemo() = default;

FString AZMRuntimeSmokeDemo::ReportPath()
{
	return FPaths::Combine(FPaths::ProjectLogDir(), TEXT("ZMRuntimeDemo.log"));
}

// Appends to the file, so lines of one run add up; BeginPlay deletes the file left by the run
// before.
void AZMRuntimeSmokeDemo::Report(const FString& Line) const
{
	FFileHelper::SaveStringToFile(Line + TEXT("\n"), *ReportPath(), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, &IFileManager::Get(), FILEWRITE_Append);
}

// Signed distance from a cross-section point to the ideal inner curve: positive or zero on or
// above the surface, negative below it. The nearest sample narrows the search to its two
// neighbours, then a ternary search over the angle finds the closest point between them. Radius
// and Height are relative to the bowl's origin, not the world's.
double AZMRuntimeSmokeDemo::CurveDistance(double Radius, double Height)
{
	const TArray<FProfilePoint>& Points = Curve();
	int32 Nearest = 0;
	double NearestSquared = UE_DOUBLE_BIG_NUMBER;
	for (int32 I = 0; I < Points.Num(); ++I)
	{
		const double Squared = FMath::Square(Radius - Points[I].Radius) + FMath::Square(Height - Points[I].Height);
		if (Squared < NearestSquared)
		{
			NearestSquared = Squared;
			Nearest = I;
		}
	}
	const auto DistanceSquared = [Radius, Height](double A)
	{ return FMath::Square(Radius - 144.0 * FMath::Sin(A)) + FMath::Square(Height - (12.0 + 88.0 * (1.0 - FMath::Cos(A)))); };
	// The nearest point may lie on either side of the best sample, so one step each way is
	// searched. The clamps keep the bracket on the curve at its first and last sample.
	double Lo = double(CurveAngle(FMath::Max(Nearest - 1, 0)));
	double Hi = double(CurveAngle(FMath::Min(Nearest + 1, CurvePoints)));
	// Each round keeps two thirds of the bracket, so 40 rounds shrink it to about a ten-millionth
	// of its width.
	for (int32 Iteration = 0; Iteration < 40; ++Iteration)
	{
		const double Step = (Hi - Lo) / 3.0;
		const double M1 = Lo + Step;
		const double M2 = Hi - Step;
		// With one minimum in the bracket, the third beyond the farther probe cannot hold it and
		// is dropped.
		if (DistanceSquared(M2) > DistanceSquared(M1))
		{
			Hi = M2;
		}
		else
		{
			Lo = M1;
		}
	}
	const double Distance = FMath::Sqrt(DistanceSquared((Lo + Hi) / 2.0));
	// Height of the inner surface at this radius, needed only for the sign: 12 at radius 0, about
	// 23.8 at radius 72. From 144 outwards the ellipse has no height to give (the root's argument
	// would turn negative), so the edge height 100 stands in.
	const double Surface = Radius < 144.0 ? 12.0 + 88.0 * (1.0 - FMath::Sqrt(1.0 - FMath::Square(Radius / 144.0))) : 100.0;
	return Height >= Surface ? Distance : -Distance;
}

FVector AZMRuntimeSmokeDemo::BowlOrigin() const
{
	return RootComponent ? RootComponent->GetComponentLocation() : FVector(0.0, 0.0, 0.0);
}

// Accepts an index out of range, such as the -1 that GeneratingQuality holds after a run has
// ended. The fallback is static because a reference to it is returned.
const FString& AZMRuntimeSmokeDemo::QualityName(int32 Index) const
{
	static const FString Unknown(TEXT("?"));
	return Qualities.IsValidIndex(Index) ? Qualities[Index].Name : Unknown;
}

void AZMRuntimeSmokeDemo::BeginPlay()
{
	AActor::BeginPlay();
	// Both assets may stay null if loading fails. The start line then reports 0 for them, and
	// BuildBowl leaves out the tint. Loading must come before BuildBowl, which uses the material.
	SphereMesh = Cast<UStaticMesh>(StaticLoadObject(StaticClass<UStaticMesh>(), nullptr, TEXT("/Engine/BasicShapes/Sphere.Sphere")));
	BaseMaterial = Cast<UMaterialInterface>(
		StaticLoadObject(StaticClass<UMaterialInterface>(), nullptr, TEXT("/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial")));
	// Must precede BuildQualities and BuildBowl, which already write report lines; deleting later
	// would lose them.
	IFileManager::Get().Delete(*ReportPath(), false, false, false);

	Outlines = NewObject<ULineBatchComponent>(this, FName(TEXT("HullOutlines")));
	Outlines->SetupAttachment(RootComponent);
	Outlines->RegisterComponent();

	BuildQualities();
	if (FParse::Param(FCommandLine::Get(), TEXT("ZMDemoCycle")))
	{
		CycleIndex = 0;
	}
	SizeWindow();
	BuildBowl();
	BuildLights();

	const FVector L = BowlOrigin();
	// The eye is 750 behind the target and 433 above it, at the same X, so the view looks along +Y
	// and about 30 degrees down. Both are moved 272 along X, which puts the bowl off the picture's
	// centre.
	const FVector Eye(L.X + 272.0, L.Y - 762.0, L.Z + 461.0);
	const FVector Target(L.X + 272.0, L.Y - 12.0, L.Z + 28.0);
	Camera = GetWorld()->SpawnActor<ACameraActor>(Eye, (Target - Eye).Rotation());
	if (Camera && Camera->GetCameraComponent())
	{
		UCameraComponent* View = Camera->GetCameraComponent();
		View->bConstrainAspectRatio = false;
		View->SetFieldOfView(64.0f);
		// The 64 degrees are held across the width whatever the window's shape; only the vertical
		// angle changes with it.
		View->bOverrideAspectRatioAxisConstraint = true;
		View->AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
	}
	bShots = FParse::Param(FCommandLine::Get(), TEXT("ZMDemoShots"));

	Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_START: device=%s os=%s cores=%d sphere=%d material=%d"), *ZMDemo::DeviceText(), *ZMDemo::OSText(),
		FPlatformMisc::NumberOfCores(), SphereMesh ? 1 : 0, BaseMaterial ? 1 : 0));
	if (const AZMRuntimeSmokeGameMode* GameMode = Cast<AZMRuntimeSmokeGameMode>(GetWorld()->GetAuthGameMode()))
	{
		int32 Passed = 0;
		int32 Skipped = 0;
		int32 Failed = 0;
		// A skip reason takes precedence over bPassed, so each check is counted once.
		for (const FZMSmokeCheck& Check : GameMode->Checks)
		{
			(!Check.SkipReason.IsEmpty() ? Skipped : Check.bPassed ? Passed
																   : Failed) += 1;
		}
		Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_CHECKS: passed=%d skipped=%d failed=%d state=%d"), Passed, Skipped, Failed, GameMode->State));
	}
}

// A window mode given on the command line wins, and a game that is already windowed keeps its
// size. Otherwise the window becomes 16:9 from the desktop's width: 1920 leads to 1536 x 864.
void AZMRuntimeSmokeDemo::SizeWindow()
{
	const TCHAR* CommandLine = FCommandLine::Get();
	if (!GEngine || FParse::Param(CommandLine, TEXT("fullscreen")) || FParse::Param(CommandLine, TEXT("windowed")))
	{
		return;
	}
	UGameUserSettings* Settings = GEngine->GetGameUserSettings();
	if (!Settings || Settings->GetFullscreenMode() == EWindowMode::Windowed)
	{
		return;
	}
	const int32 Width = WindowWidth(Settings->GetDesktopResolution().X);
	Settings->SetFullscreenMode(EWindowMode::Windowed);
	Settings->SetScreenResolution(FIntPoint(Width, (9 * Width) / 16));
	Settings->ApplySettings(false);
}

// Builds one closed mesh whose triangles rely on the order of the vertices: 0 is the outer bottom,
// ring r starts at 1 + 48 r, and the inner centre, 1249, comes last. Changing the number of
// profile points or directions means changing the literal 48, 25 and 1201 below too.
void AZMRuntimeSmokeDemo::BuildBowl()
{
	FDynamicMesh3 Mesh;
	Mesh.AppendVertex(FVector3d(0.0, 0.0, 0.0));
	for (const FProfilePoint& Point : Profile())
	{
		for (const FVector2D& Turn : Around())
		{
			Mesh.AppendVertex(FVector3d(Turn.X * Point.Radius, Turn.Y * Point.Radius, Point.Height));
		}
	}
	const int32 InnerCentre = Mesh.AppendVertex(FVector3d(0.0, 0.0, 12.0));
	for (int32 K = 0; K < 48; ++K)
	{
		// The last direction joins the first again, which closes the seam.
		const int32 N = K == 47 ? 0 : K + 1;
		// The two fans close the profile's ends: vertex 0 with the first ring, the inner centre
		// with the last, which starts at 1 + 48 x 25 = 1201.
		Mesh.AppendTriangle(0, 1 + N, 1 + K);
		Mesh.AppendTriangle(InnerCentre, 1201 + K, 1201 + N);
		// 26 rings have 25 bands between them. Each quad is split along the same diagonal, and its
		// winding matches the fans', so neighbouring triangles agree on their facing.
		for (int32 Ring = 0; Ring < 25; ++Ring)
		{
			const int32 A = 1 + 48 * Ring;
			Mesh.AppendTriangle(A + K, A + N, A + 48 + N);
			Mesh.AppendTriangle(A + K, A + 48 + N, A + 48 + K);
		}
	}
	// Triangle 0 is part of the outer bottom, whose outward side is down. As all triangles are
	// wound consistently, this one decides for the whole mesh.
	if (Mesh.GetTriNormal(0).Z > 0.0)
	{
		Mesh.ReverseOrientation();
	}
	// Computed after the possible flip, so that the normals follow the final facing.
	UE::Geometry::FMeshNormals::QuickComputeVertexNormals(Mesh, false);

	int32 InnerFacets = 0;
	double Sum = 0.0;
	double Worst = 0.0;
	for (const int32 Triangle : Mesh.TriangleIndicesItr())
	{
		const FVector3d C = Mesh.GetTriCentroid(Triangle);
		const double D = FMath::Abs(CurveDistance(FMath::Sqrt(C.X * C.X + C.Y * C.Y), C.Z));
		// Facets are picked by distance, not by index: a centroid within 2 cm of the ideal curve
		// counts. The mean and maximum then show how far the flat facets stray from the smooth
		// surface. The mesh must still be here for this; it is moved into the component below.
		if (D < 2.0)
		{
			++InnerFacets;
			Sum += D;
			Worst = FMath::Max(Worst, D);
		}
	}
	Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_SURFACE: inner facets=%d facet_mean=%.2fcm facet_max=%.2fcm"), InnerFacets,
		InnerFacets > 0 ? Sum / InnerFacets : 0.0, Worst));

	Bowl = NewObject<UDynamicMeshComponent>(this, FName(TEXT("RuntimeBowl")));
	Bowl->SetupAttachment(RootComponent);
	Bowl->RegisterComponent();
	Bowl->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
	Bowl->SetCollisionObjectType(ECC_WorldStatic);
	Bowl->SetCollisionResponseToAllChannels(ECR_Block);
	Bowl->GetDynamicMesh()->SetMesh(MoveTemp(Mesh));
	if (BaseMaterial)
	{
		// An instance of its own takes the colour, so the shared engine material stays unchanged.
		UMaterialInstanceDynamic* Tint = UMaterialInstanceDynamic::Create(BaseMaterial, this);
		Tint->SetVectorParameterValue(FName(TEXT("Color")), FLinearColor(0.5f, 0.48f, 0.45f, 1.0f));
		Bowl->SetMaterial(0, Tint);
	}
}

// Light positions are world coordinates, unlike the camera's, which are offsets from BowlOrigin.
// All lights are movable because they are spawned at run time and have no baked lighting. A light
// that fails to spawn is left out.
void AZMRuntimeSmokeDemo::BuildLights()
{
	UWorld* World = GetWorld();
	if (ADirectionalLight* Sun = World->SpawnActor<ADirectionalLight>(FVector(0.0, 0.0, 900.0), FRotator(-52.0, 38.0, 0.0)))
	{
		if (ULightComponent* Light = Sun->GetLightComponent())
		{
			Light->SetMobility(EComponentMobility::Movable);
			Light->SetIntensity(2.6f);
		}
	}
	struct FLamp
	{
		FVector Position;
		FLinearColor Colour;
		float Intensity;
	};
	const FLamp Lamps[] = {
		{FVector(-420.0, -560.0, 260.0), FLinearColor(1.0f, 0.96f, 0.90f, 1.0f), 9000.0f},
		{FVector(430.0, 330.0, 240.0), FLinearColor(0.49f, 0.88f, 0.76f, 1.0f), 7000.0f},
	};
	for (const FLamp& Lamp : Lamps)
	{
		APointLight* Actor = World->SpawnActor<APointLight>(Lamp.Position, FRotator(0.0, 0.0, 0.0));
		UPointLightComponent* Light = Actor ? Cast<UPointLightComponent>(Actor->GetLightComponent()) : nullptr;
		if (Light)
		{
			Light->SetMobility(EComponentMobility::Movable);
			Light->SetCastShadows(false);
			Light->SetAttenuationRadius(2400.0f);
			Light->SetLightColor(Lamp.Colour, true);
			Light->SetIntensity(Lamp.Intensity);
		}
	}
}

/** The demo's reflected surface in "/Script/ZMRuntimeSmoke"; a friend, as the generated code would be. */
struct FZMRuntimeSmokeDemoReflection
{
	// The collector sees only registered references, so a new object member needs a line here to
	// be kept alive and cleared. AddDynamic finds handlers by name, so Completed and Progress must
	// be registered under exactly these names.
	static void Build(TClassBuilder<AZMRuntimeSmokeDemo>& B)
	{
		using ADemo = AZMRuntimeSmokeDemo;
		const EPropertyFlags Reference = CPF_ZeroConstructor | CPF_NativeAccessSpecifierPublic;
		B.Property(TEXT("Outlines"), &ADemo::Outlines, Reference);
		B.Property(TEXT("Bowl"), &ADemo::Bowl, Reference);
		B.Property(TEXT("Action"), &ADemo::Action, Reference);
		B.Property(TEXT("SphereMesh"), &ADemo::SphereMesh, Reference);
		B.Property(TEXT("BaseMaterial"), &ADemo::BaseMaterial, Reference);
		B.Property(TEXT("Camera"), &ADemo::Camera, Reference);
		B.Property(TEXT("Balls"), &ADemo::Balls, CPF_NativeAccessSpecifierPublic);
		const EFunctionFlags Handler = FUNC_Final | FUNC_Native | FUNC_Private;
		// Both handlers have the same signature and share this list, which follows their parameter
		// order.
		const TCHAR* const EventParams[] = {TEXT("bSuccess"), TEXT("Result"), TEXT("InFraction"), TEXT("InStage")};
		B.Function(TEXT("Completed"), Handler).Native<&ADemo::Completed>(EventParams);
		B.Function(TEXT("Progress"), Handler).Native<&ADemo::Progress>(EventParams);
	}
};

namespace
{
	// Namespace-scope objects, so both classes are registered during static initialisation, before
	// any code can look them up by path.
	const FRegisterClass GRegisterDemo = FRegisterClass::Make<AZMRuntimeSmokeDemo, AActor>(
		TEXT("/Script/ZMRuntimeSmoke"), TEXT("ZMRuntimeSmokeDemo"), &FZMRuntimeSmokeDemoReflection::Build, TEXT("AZMRuntimeSmokeDemo"));
	const FRegisterClass GRegisterHUD = FRegisterClass::Make<AZMRuntimeSmokeHUD, AHUD>(
		TEXT("/Script/ZMRuntimeSmoke"), TEXT("ZMRuntimeSmokeHUD"), [](TClassBuilder<AZMRuntimeSmokeHUD>&) {}, TEXT("AZMRuntimeSmokeHUD"));
}
