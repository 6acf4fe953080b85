/*
 * Describes the basic math and identifier structs to the reflection system, so that records using
 * them as property types can be inspected member by member. Each constant registers one struct as
 * a side effect of its own initialization, which runs in the order written here. The constants are
 * local to this file and nothing else can name them, so the registrations take place only if this
 * object file is linked into the program.
 */
#include "CoreMinimal.h"
#include "UObject/ReflectionRegistry.h"

// The engine's core structs that reflected records use as property types.

namespace
{
	using namespace UE::CoreUObject::PropertySpecifiers;
	// Shared by all members registered below, so a change here alters how each of them can be
	// edited and scripted.
	constexpr EPropertyFlags EditReadWrite = EditAnywhere | BlueprintReadWrite;
	const TCHAR* const PackageName = TEXT("/Script/CoreUObject");

	// The registered name drops the F of the C++ type, and lookups by name use that shorter form.
	// Each member pairs its reflected name with a pointer to member, so renaming the C++ field
	// breaks the build and leaves the reflected name unchanged.
	const FRegisterStruct GRegisterGuid = FRegisterStruct::Make<FGuid>(PackageName, TEXT("Guid"),
		[](TStructBuilder<FGuid>& B)
		{
			B.Property(TEXT("A"), &FGuid::A, EditReadWrite);
			B.Property(TEXT("B"), &FGuid::B, EditReadWrite);
			B.Property(TEXT("C"), &FGuid::C, EditReadWrite);
			B.Property(TEXT("D"), &FGuid::D, EditReadWrite);
		});

	const FRegisterStruct GRegisterVector = FRegisterStruct::Make<FVector>(PackageName, TEXT("Vector"),
		[](TStructBuilder<FVector>& B)
		{
			B.Property(TEXT("X"), &FVector::X, EditReadWrite);
			B.Property(TEXT("Y"), &FVector::Y, EditReadWrite);
			B.Property(TEXT("Z"), &FVector::Z, EditReadWrite);
		});

	const FRegisterStruct GRegisterVector2D = FRegisterStruct::Make<FVector2D>(PackageName, TEXT("Vector2D"),
		[](TStructBuilder<FVector2D>& B)
		{
			B.Property(TEXT("X"), &FVector2D::X, EditReadWrite);
			B.Property(TEXT("Y"), &FVector2D::Y, EditReadWrite);
		});

	const FRegisterStruct GRegisterRotator = FRegisterStruct::Make<FRotator>(PackageName, TEXT("Rotator"),
		[](TStructBuilder<FRotator>& B)
		{
			// The text names are what FindPropertyByName matches, so changing one breaks lookups
			// that use it.
			B.Property(TEXT("Pitch"), &FRotator::Pitch, EditReadWrite);
			B.Property(TEXT("Yaw"), &FRotator::Yaw, EditReadWrite);
			B.Property(TEXT("Roll"), &FRotator::Roll, EditReadWrite);
		});

	const FRegisterStruct GRegisterQuat = FRegisterStruct::Make<FQuat>(PackageName, TEXT("Quat"),
		[](TStructBuilder<FQuat>& B)
		{
			B.Property(TEXT("X"), &FQuat::X, EditReadWrite);
			B.Property(TEXT("Y"), &FQuat::Y, EditReadWrite);
			B.Property(TEXT("Z"), &FQuat::Z, EditReadWrite);
			B.Property(TEXT("W"), &FQuat::W, EditReadWrite);
		});

	// The transform's parts are not public members here; the struct is reflected whole.
	const FRegisterStruct GRegisterTransform = FRegisterStruct::Make<FTransform>(PackageName, TEXT("Transform"), [](TStructBuilder<FTransform>&) {});

	const FRegisterStruct GRegisterIntVector = FRegisterStruct::Make<FIntVector>(PackageName, TEXT("IntVector"),
		[](TStructBuilder<FIntVector>& B)
		{
			B.Property(TEXT("X"), &FIntVector::X, EditReadWrite);
			B.Property(TEXT("Y"), &FIntVector::Y, EditReadWrite);
			B.Property(TEXT("Z"), &FIntVector::Z, EditReadWrite);
		});

	const FRegisterStruct GRegisterIntPoint = FRegisterStruct::Make<FIntPoint>(PackageName, TEXT("IntPoint"),
		[](TStructBuilder<FIntPoint>& B)
		{
			B.Property(TEXT("X"), &FIntPoint::X, EditReadWrite);
			B.Property(TEXT("Y"), &FIntPoint::Y, EditReadWrite);
		});

	// Only the two corners are reflected; any other state of the box stays invisible to code that
	// walks its properties.
	const FRegisterStruct GRegisterBox = FRegisterStruct::Make<FBox>(PackageName, TEXT("Box"),
		[](TStructBuilder<FBox>& B)
		{
			B.Property(TEXT("Min"), &FBox::Min, EditReadWrite);
			B.Property(TEXT("Max"), &FBox::Max, EditReadWrite);
		});
}
