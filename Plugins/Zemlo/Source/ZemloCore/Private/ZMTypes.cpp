/*
 * Describes the module's settings, shape and result records and its enumerations to the engine's
 * reflection system by hand. Each constant at namespace scope is built during static
 * initialisation, so nothing here has to be called. A record passes its package, its name and a
 * lambda that lists the properties through a builder, while an enumeration passes a table of names
 * and values. The two flag sets separate what users may edit from what they may only look at.
 */
#include "ZMTypes.h"

#include "UObject/ReflectionRegistry.h"

// Reflection of the package "/Script/ZemloCore": the four records, then the three
// enumerations, each in declaration order with its access.

namespace
{
	using namespace UE::CoreUObject::PropertySpecifiers;

	// UPROPERTY(EditAnywhere, BlueprintReadWrite)
	constexpr EPropertyFlags EditReadWrite = EditAnywhere | BlueprintReadWrite;
	// UPROPERTY(VisibleAnywhere, BlueprintReadOnly)
	constexpr EPropertyFlags VisibleReadOnly = VisibleAnywhere | BlueprintReadOnly;

	// Shared by all the registrations below, so that the types land in one package.
	const TCHAR* const PackageName = TEXT("/Script/ZemloCore");

	// The reflected name drops the F of the C++ type, as is usual for engine structs. Property
	// names are plain text that the compiler does not compare with the member beside them, so a
	// renamed member needs its string looked at as well.
	const FRegisterStruct GRegisterFitSettings = FRegisterStruct::Make<FZMFitSettings>(PackageName, TEXT("ZMFitSettings"),
		[](TStructBuilder<FZMFitSettings>& B)
		{
			B.MetaData(TEXT("BlueprintType"), TEXT("true"));
			B.Property(TEXT("MaxVertices"), &FZMFitSettings::MaxVertices, EditReadWrite);
			B.Property(TEXT("Inflate"), &FZMFitSettings::Inflate, EditReadWrite);
			B.Property(TEXT("Tolerance"), &FZMFitSettings::Tolerance, EditReadWrite);
			B.Property(TEXT("bUseAxisAlignedBox"), &FZMFitSettings::bUseAxisAlignedBox, EditReadWrite);
			B.Property(TEXT("CylinderSides"), &FZMFitSettings::CylinderSides, EditReadWrite);
		});

	// MaxVertices also exists in the fit settings; the two are separate properties of separate
	// records, and changing one registration leaves the other as it is.
	const FRegisterStruct GRegisterDecompositionSettings = FRegisterStruct::Make<FZMDecompositionSettings>(PackageName,
		TEXT("ZMDecompositionSettings"),
		[](TStructBuilder<FZMDecompositionSettings>& B)
		{
			using S = FZMDecompositionSettings;
			B.MetaData(TEXT("BlueprintType"), TEXT("true"));
			B.Property(TEXT("BackendName"), &S::BackendName, EditReadWrite);
			B.Property(TEXT("Threshold"), &S::Threshold, EditReadWrite);
			B.Property(TEXT("MaxHulls"), &S::MaxHulls, EditReadWrite);
			B.Property(TEXT("MaxVertices"), &S::MaxVertices, EditReadWrite);
			B.Property(TEXT("SampleResolution"), &S::SampleResolution, EditReadWrite);
			B.Property(TEXT("SearchIterations"), &S::SearchIterations, EditReadWrite);
			B.Property(TEXT("SearchDepth"), &S::SearchDepth, EditReadWrite);
			B.Property(TEXT("Seed"), &S::Seed, EditReadWrite);
			B.Property(TEXT("bPreprocess"), &S::bPreprocess, EditReadWrite);
			B.Property(TEXT("bPreferPrimitives"), &S::bPreferPrimitives, EditReadWrite);
			B.Property(TEXT("PrimitiveTolerance"), &S::PrimitiveTolerance, EditReadWrite);
			B.Property(TEXT("MergeTolerance"), &S::MergeTolerance, EditReadWrite);
			B.Property(TEXT("MinVolume"), &S::MinVolume, EditReadWrite);
			B.Property(TEXT("bProtectNegativeSpace"), &S::bProtectNegativeSpace, EditReadWrite);
			B.Property(TEXT("NegativeSpaceRadius"), &S::NegativeSpaceRadius, EditReadWrite);
			B.Property(TEXT("bProtectWalkableClearance"), &S::bProtectWalkableClearance, EditReadWrite);
			B.Property(TEXT("WalkableSlopeDegrees"), &S::WalkableSlopeDegrees, EditReadWrite);
			B.Property(TEXT("WalkableClearanceTolerance"), &S::WalkableClearanceTolerance, EditReadWrite);
			B.Property(TEXT("WalkableClearanceHeight"), &S::WalkableClearanceHeight, EditReadWrite);
			B.Property(TEXT("WalkableMaxSamples"), &S::WalkableMaxSamples, EditReadWrite);
		});

	// No value ranges are declared here, so checking is left to the code that uses a shape. A
	// sphere with Radius 0 can be entered, for example, and FZMShapeQuery::Build then refuses it.
	const FRegisterStruct GRegisterShape = FRegisterStruct::Make<FZMShape>(PackageName, TEXT("ZMShape"),
		[](TStructBuilder<FZMShape>& B)
		{
			B.MetaData(TEXT("BlueprintType"), TEXT("true"));
			B.Property(TEXT("HullId"), &FZMShape::HullId, EditReadWrite);
			B.Property(TEXT("Name"), &FZMShape::Name, EditReadWrite);
			B.Property(TEXT("Type"), &FZMShape::Type, EditReadWrite);
			B.Property(TEXT("Transform"), &FZMShape::Transform, EditReadWrite);
			// Which sizes count depends on Type. FZMShapeQuery reads Dimensions as full edge
			// lengths of a box, Radius for sphere and capsule, Length for the straight part of a
			// capsule, and Vertices for convex and cylinder shapes.
			B.Property(TEXT("Dimensions"), &FZMShape::Dimensions, EditReadWrite);
			B.Property(TEXT("Radius"), &FZMShape::Radius, EditReadWrite);
			B.Property(TEXT("Length"), &FZMShape::Length, EditReadWrite);
			B.Property(TEXT("Vertices"), &FZMShape::Vertices, EditReadWrite);
			B.Property(TEXT("CollisionEnabled"), &FZMShape::CollisionEnabled, EditReadWrite);
			B.Property(TEXT("bContributeToMass"), &FZMShape::bContributeToMass, EditReadWrite);
		});

	// Results are output, so the flags let the editor and Blueprints read them but not change
	// them; C++ code can still write the members.
	const FRegisterStruct GRegisterCollisionResult = FRegisterStruct::Make<FZMCollisionResult>(PackageName, TEXT("ZMCollisionResult"),
		[](TStructBuilder<FZMCollisionResult>& B)
		{
			using R = FZMCollisionResult;
			B.MetaData(TEXT("BlueprintType"), TEXT("true"));
			B.Property(TEXT("Shapes"), &R::Shapes, VisibleReadOnly);
			B.Property(TEXT("Error"), &R::Error, VisibleReadOnly);
			B.Property(TEXT("Warnings"), &R::Warnings, VisibleReadOnly);
			B.Property(TEXT("Notes"), &R::Notes, VisibleReadOnly);
			B.Property(TEXT("SolveSeconds"), &R::SolveSeconds, VisibleReadOnly);
			B.Property(TEXT("BackendUsed"), &R::BackendUsed, VisibleReadOnly);
			B.Property(TEXT("bCancelled"), &R::bCancelled, VisibleReadOnly);
			B.Property(TEXT("SolverThreads"), &R::SolverThreads, VisibleReadOnly);
			B.Property(TEXT("SolverThreadsUsed"), &R::SolverThreadsUsed, VisibleReadOnly);
			// UPROPERTY() with no specifiers: reflected, hidden from scripts.
			B.Property(TEXT("SolverOutputHash"), &R::SolverOutputHash, CPF_None);
		});

	// Enumeration names keep their leading E, unlike the records, which lose their F. The values
	// come from the enumerators themselves, so renumbering the C++ enumeration carries over
	// without an edit here.
	const FRegisterEnum GRegisterAuthoringMeshSource = FRegisterEnum::Make<EZMAuthoringMeshSource>(PackageName, TEXT("EZMAuthoringMeshSource"),
		UEnum::ECppForm::EnumClass,
		{
			{TEXT("Automatic"), EZMAuthoringMeshSource::Automatic},
			{TEXT("Source"), EZMAuthoringMeshSource::Source},
			{TEXT("RenderFallback"), EZMAuthoringMeshSource::RenderFallback},
		});

	// A new enumerator needs its own row to be known to reflection. AutoDecompose is listed as a
	// choice like the others, although FZMShapeQuery::Build has no case for it and reports an
	// error.
	const FRegisterEnum GRegisterHullType = FRegisterEnum::Make<EZMHullType>(PackageName, TEXT("EZMHullType"), UEnum::ECppForm::EnumClass,
		{
			{TEXT("Convex"), EZMHullType::Convex},
			{TEXT("Box"), EZMHullType::Box},
			{TEXT("Sphere"), EZMHullType::Sphere},
			{TEXT("Capsule"), EZMHullType::Capsule},
			{TEXT("Cylinder"), EZMHullType::Cylinder},
			{TEXT("AutoDecompose"), EZMHullType::AutoDecompose},
		});

	// The entry names are given without the enumeration's name in front; the EnumClass form tells
	// the engine that the values are scoped.
	const FRegisterEnum GRegisterQualityPreset = FRegisterEnum::Make<EZMQualityPreset>(PackageName, TEXT("EZMQualityPreset"),
		UEnum::ECppForm::EnumClass,
		{
			{TEXT("Draft"), EZMQualityPreset::Draft},
			{TEXT("Balanced"), EZMQualityPreset::Balanced},
			{TEXT("Precise"), EZMQualityPreset::Precise},
			{TEXT("Turbo"), EZMQualityPreset::Turbo},
		});
}
