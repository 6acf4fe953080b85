/*
 * Pins down the behaviour of the module's plain data types: how shapes are hashed, which values
 * they start with, how they copy and move, and what the reflection data says about them. The hash
 * is checked twice, against fixed literals and against a second implementation kept here. Settings
 * go through one helper that compares them field by field, so the presets and the default
 * constructor are held to the same list. The reflection tests look up descriptors by type, name or
 * index and then use them on raw storage, where construction must come first and destruction last.
 * Each test builds its own values, so the tests can run in any order.
 */
#include "Decomposition/ZMDecomposition.h"
#include "Modules/ModuleManager.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
	// Reference FNV-1a of the documented byte stream, written out independently of the implementation.
	uint64 ReferenceHash(const TArray<TArray<FVector>>& ShapeVertices)
	{
		// The running state starts from this value, and Feed changes it in place. This value and
		// the multiplier in Feed must agree with those of HashShapes, or the comparison with this
		// reference fails.
		uint64 State = 0x14650fb0739d0383ull;
		// The state carries over between calls, so only the order of the bytes counts, not how
		// they are grouped: feeding 8 bytes and then 24 gives the same result as one call with all
		// 32.
		auto Feed = [&State](const void* Data, size_t Count)
		{
			const unsigned char* Bytes = static_cast<const unsigned char*>(Data);
			for (size_t I = 0; I < Count; ++I)
			{
				// XOR comes before the multiplication, which is what separates FNV-1a from FNV-1.
				// The product wraps modulo 2^64, as unsigned arithmetic does.
				State ^= Bytes[I];
				State *= 0x100000001b3ull;
			}
		};
		// Feed reads eight bytes from this address, so the count has to sit in a 64-bit variable;
		// a 32-bit one would be read past its end. The bytes go in as they lie in memory, so the
		// result depends on the machine's byte order.
		const int64 NumShapes = ShapeVertices.Num();
		Feed(&NumShapes, 8);
		for (const TArray<FVector>& Vertices : ShapeVertices)
		{
			const int64 NumVertices = Vertices.Num();
			Feed(&NumVertices, 8);
			for (const FVector& V : Vertices)
			{
				// Three doubles side by side give exactly 24 bytes in X, Y, Z order, whatever the
				// layout of the vector type. One shape with one vertex therefore feeds 8 + 8 + 24
				// = 40 bytes.
				const double XYZ[3] = {V.X, V.Y, V.Z};
				Feed(XYZ, sizeof(XYZ));
			}
		}
		return State;
	}

	// Sets the vertices alone and leaves the other fields at their defaults, since the hash tests
	// vary only what enters the byte stream.
	FZMShape MakeShapeWith(std::initializer_list<FVector> Vertices)
	{
		FZMShape Shape;
		Shape.Vertices = Vertices;
		return Shape;
	}
}

TEST(ZMTypes, HashShapesPinnedValues)
{
	// Literals catch a change made to HashShapes and to the reference alike, which comparing the
	// two would miss. In the reference's stream, no shapes is still a count of 0, eight bytes
	// long, and not an empty stream.
	EXPECT_EQ(FZMCollisionResult::HashShapes({}), 0x47fe0d7eaf8e51e3ull);

	TArray<FZMShape> One;
	One.AddDefaulted();
	// A shape without vertices still counts: the stream is now the two counts 1 and 0, so the hash
	// differs from that of an empty list.
	EXPECT_EQ(FZMCollisionResult::HashShapes(One), 0x5420115802dc1402ull);

	One[0].Vertices.Add(FVector(1.0, 2.0, 3.0));
	EXPECT_EQ(FZMCollisionResult::HashShapes(One), 0x3c28b46abf166fd2ull);
}

TEST(ZMTypes, HashShapesMatchesTheByteStreamAndIgnoresOtherFields)
{
	TArray<FZMShape> Shapes = {MakeShapeWith({FVector(0.5, -1.0, 2.0), FVector(3.0, 4.0, 5.0)}), MakeShapeWith({FVector(-7.25, 0.0, 1e9)})};
	// The stream here is 8 bytes for the shape count, 8 + 48 for the first shape and 8 + 24 for
	// the second, 96 in all.
	EXPECT_EQ(FZMCollisionResult::HashShapes(Shapes), ReferenceHash({Shapes[0].Vertices, Shapes[1].Vertices}));

	// The copy keeps the vertices and their order. Only fields outside the stream are edited
	// below, some on each shape, so the hash must stay the same.
	TArray<FZMShape> Renamed = Shapes;
	Renamed[0].Type = EZMHullType::Box;
	Renamed[0].Name = FName(TEXT("Hull_000"));
	Renamed[0].Transform = FTransform(FQuat(FVector(0, 0, 1), 0.5), FVector(1, 2, 3));
	Renamed[1].Radius = 4.0;
	Renamed[1].HullId = FGuid(1, 2, 3, 4);
	Renamed[1].bContributeToMass = false;
	EXPECT_EQ(FZMCollisionResult::HashShapes(Renamed), FZMCollisionResult::HashShapes(Shapes));

	// The same vertex stream split differently between shapes hashes differently: the counts are hashed.
	TArray<FZMShape> Moved = {MakeShapeWith({FVector(0.5, -1.0, 2.0)}), MakeShapeWith({FVector(3.0, 4.0, 5.0), FVector(-7.25, 0.0, 1e9)})};
	// Both lists hold the same three points in the same order. Only the vertex counts differ, 1
	// and 2 here against 2 and 1 before.
	EXPECT_NE(FZMCollisionResult::HashShapes(Moved), FZMCollisionResult::HashShapes(Shapes));

	// Coordinates enter as raw bytes: 0.0 and -0.0 differ.
	TArray<FZMShape> Zero = {MakeShapeWith({FVector(0.0, 0.0, 0.0)})};
	TArray<FZMShape> NegativeZero = {MakeShapeWith({FVector(-0.0, 0.0, 0.0)})};
	// The two coordinates compare equal as numbers and differ only in the sign bit, so a hash that
	// normalised zeros would fail here.
	EXPECT_NE(FZMCollisionResult::HashShapes(Zero), FZMCollisionResult::HashShapes(NegativeZero));
}

TEST(ZMTypes, Defaults)
{
	const FZMFitSettings Fit;
	EXPECT_EQ(Fit.MaxVertices, 64);
	EXPECT_EQ(Fit.Inflate, 0.0);
	// Exact comparison works for these fractions because the same literal gives the same double on
	// both sides; nothing is computed in between.
	EXPECT_EQ(Fit.Tolerance, 0.01);
	EXPECT_FALSE(Fit.bUseAxisAlignedBox);
	EXPECT_EQ(Fit.CylinderSides, 16);

	const FZMShape Shape;
	EXPECT_FALSE(Shape.HullId.IsValid());
	EXPECT_TRUE(Shape.Name.IsNone());
	EXPECT_EQ(Shape.Type, EZMHullType::Convex);
	// A tolerance of 0.0 accepts only an exact identity, not one that is merely close.
	EXPECT_TRUE(Shape.Transform.Equals(FTransform::Identity, 0.0));
	EXPECT_EQ(Shape.Dimensions, FVector::ZeroVector);
	EXPECT_EQ(Shape.Radius, 0.0);
	EXPECT_EQ(Shape.Length, 0.0);
	EXPECT_TRUE(Shape.Vertices.IsEmpty());
	EXPECT_EQ(Shape.CollisionEnabled, ECollisionEnabled::QueryAndPhysics);
	EXPECT_TRUE(Shape.bContributeToMass);

	const FZMCollisionResult Result;
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Result.Error.IsEmpty());
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_TRUE(Result.Notes.IsEmpty());
	EXPECT_EQ(Result.SolveSeconds, 0.0);
	EXPECT_TRUE(Result.BackendUsed.IsNone());
	EXPECT_FALSE(Result.bCancelled);
	EXPECT_EQ(Result.SolverThreads, 0);
	EXPECT_EQ(Result.SolverThreadsUsed, 0);
	EXPECT_EQ(Result.SolverOutputHash, 0u);
	EXPECT_FALSE(Result.bSourceNotManifold);
}

namespace
{
	// Lists the 20 fields that the reflection test counts for this struct. A field added there
	// needs a line here too, or a preset that changes it by mistake would still pass. EXPECT
	// rather than ASSERT lets one run report every field that differs.
	void ExpectSettingsEqual(const FZMDecompositionSettings& A, const FZMDecompositionSettings& B)
	{
		EXPECT_EQ(A.BackendName, B.BackendName);
		EXPECT_EQ(A.Threshold, B.Threshold);
		EXPECT_EQ(A.MaxHulls, B.MaxHulls);
		EXPECT_EQ(A.MaxVertices, B.MaxVertices);
		EXPECT_EQ(A.SampleResolution, B.SampleResolution);
		EXPECT_EQ(A.SearchIterations, B.SearchIterations);
		EXPECT_EQ(A.SearchDepth, B.SearchDepth);
		EXPECT_EQ(A.Seed, B.Seed);
		EXPECT_EQ(A.bPreprocess, B.bPreprocess);
		EXPECT_EQ(A.bPreferPrimitives, B.bPreferPrimitives);
		EXPECT_EQ(A.PrimitiveTolerance, B.PrimitiveTolerance);
		EXPECT_EQ(A.MergeTolerance, B.MergeTolerance);
		EXPECT_EQ(A.MinVolume, B.MinVolume);
		EXPECT_EQ(A.bProtectNegativeSpace, B.bProtectNegativeSpace);
		EXPECT_EQ(A.NegativeSpaceRadius, B.NegativeSpaceRadius);
		EXPECT_EQ(A.bProtectWalkableClearance, B.bProtectWalkableClearance);
		EXPECT_EQ(A.WalkableSlopeDegrees, B.WalkableSlopeDegrees);
		EXPECT_EQ(A.WalkableClearanceTolerance, B.WalkableClearanceTolerance);
		EXPECT_EQ(A.WalkableClearanceHeight, B.WalkableClearanceHeight);
		EXPECT_EQ(A.WalkableMaxSamples, B.WalkableMaxSamples);
	}
}

TEST(ZMTypes, DefaultSettingsAreTheBalancedPreset)
{
	const FZMDecompositionSettings Defaults;
	// Ties the default constructor to the preset first, so the literals below, though read from
	// Defaults alone, hold for both.
	ExpectSettingsEqual(Defaults, FZMDecomposition::Preset(EZMQualityPreset::Balanced));
	EXPECT_EQ(Defaults.BackendName, FName(TEXT("CoACD")));
	EXPECT_EQ(Defaults.Threshold, 0.05);
	EXPECT_EQ(Defaults.MaxHulls, 32);
	EXPECT_EQ(Defaults.MaxVertices, 64);
	EXPECT_EQ(Defaults.SampleResolution, 2000);
	EXPECT_EQ(Defaults.SearchIterations, 60);
	EXPECT_EQ(Defaults.SearchDepth, 3);
	EXPECT_EQ(Defaults.Seed, 42);
	EXPECT_TRUE(Defaults.bPreprocess);
	EXPECT_FALSE(Defaults.bPreferPrimitives);
	EXPECT_EQ(Defaults.PrimitiveTolerance, 0.25);
	EXPECT_EQ(Defaults.MergeTolerance, 0.0);
	EXPECT_EQ(Defaults.MinVolume, 0.001);
	EXPECT_FALSE(Defaults.bProtectNegativeSpace);
	EXPECT_EQ(Defaults.NegativeSpaceRadius, 5.0);
	EXPECT_FALSE(Defaults.bProtectWalkableClearance);
	EXPECT_EQ(Defaults.WalkableSlopeDegrees, 45.0);
	EXPECT_EQ(Defaults.WalkableClearanceTolerance, 0.25);
	EXPECT_EQ(Defaults.WalkableClearanceHeight, 180.0);
	EXPECT_EQ(Defaults.WalkableMaxSamples, 1024);
}

TEST(ZMTypes, PresetsChangeOnlyTheirFields)
{
	// The expected value starts from the defaults and overrides four fields. Because the helper
	// compares the rest as well, a preset that touches anything else fails.
	FZMDecompositionSettings Draft;
	Draft.Threshold = 0.1;
	Draft.MaxHulls = 12;
	Draft.SampleResolution = 500;
	Draft.SearchIterations = 20;
	ExpectSettingsEqual(FZMDecomposition::Preset(EZMQualityPreset::Draft), Draft);

	FZMDecompositionSettings Precise;
	Precise.Threshold = 0.025;
	Precise.MaxHulls = 64;
	Precise.SampleResolution = 500;
	Precise.SearchDepth = 4;
	ExpectSettingsEqual(FZMDecomposition::Preset(EZMQualityPreset::Precise), Precise);
	// Precise searches one level deeper than the defaults, 4 instead of 3, but keeps their 60
	// iterations; this states the unchanged half outright.
	EXPECT_EQ(FZMDecomposition::Preset(EZMQualityPreset::Precise).SearchIterations, 60);

	FZMDecompositionSettings Turbo;
	// Turbo differs from the defaults in its backend alone, so its limits and tolerances are the
	// balanced ones.
	Turbo.BackendName = FName(TEXT("Vantok"));
	ExpectSettingsEqual(FZMDecomposition::Preset(EZMQualityPreset::Turbo), Turbo);

	// A value outside the enumeration gets the defaults.
	ExpectSettingsEqual(FZMDecomposition::Preset(static_cast<EZMQualityPreset>(200)), FZMDecompositionSettings());
}

TEST(ZMTypes, ShapeCopyAndMove)
{
	FZMShape Source;
	Source.HullId = FGuid(9, 8, 7, 6);
	Source.Name = FName(TEXT("Hull_001"));
	Source.Type = EZMHullType::Cylinder;
	Source.Radius = 2.5;
	Source.Vertices = {FVector(1, 2, 3), FVector(4, 5, 6)};

	FZMShape Copy = Source;
	// Writing through the copy shows that it owns its own vertex array: the source must still read
	// 1.0 afterwards.
	Copy.Vertices[0].X = 100.0;
	EXPECT_EQ(Source.Vertices[0].X, 1.0);
	EXPECT_EQ(Copy.HullId, Source.HullId);
	EXPECT_EQ(Copy.Name, Source.Name);

	FZMShape Moved = MoveTemp(Source);
	EXPECT_EQ(Moved.Vertices.Num(), 2);
	EXPECT_EQ(Moved.Radius, 2.5);
	EXPECT_EQ(Moved.Type, EZMHullType::Cylinder);
	// Reads the source after the move on purpose: its array has to be handed over and left empty,
	// not copied.
	EXPECT_TRUE(Source.Vertices.IsEmpty());

	// Moving a shape into itself keeps its vertices.
	FZMShape& Alias = Moved;
	// Alias names the same object, so this is a self-move. A move assignment that cleared its
	// target before taking the source's array would lose both points.
	Moved = MoveTemp(Alias);
	ASSERT_EQ(Moved.Vertices.Num(), 2);
	EXPECT_EQ(Moved.Vertices[1], FVector(4, 5, 6));
}

TEST(ZMTypes, ResultCopyCarriesTheUnreflectedFlag)
{
	FZMCollisionResult Source;
	Source.Shapes.AddDefaulted(2);
	Source.Shapes[1].Vertices.Add(FVector(1, 1, 1));
	Source.Error = TEXT("failed");
	Source.Warnings.Add(TEXT("warning"));
	Source.Notes.Add(TEXT("note"));
	Source.SolveSeconds = 1.5;
	Source.BackendUsed = FName(TEXT("CoACD"));
	Source.bCancelled = true;
	Source.SolverThreads = 4;
	Source.SolverThreadsUsed = 3;
	Source.SolverOutputHash = 0x1234;
	Source.bSourceNotManifold = true;

	const FZMCollisionResult Copy = Source;
	// This flag has no reflected property, so only the C++ copy and move operations can carry it;
	// a hand-written copy that forgot it would fail here.
	EXPECT_TRUE(Copy.bSourceNotManifold);
	EXPECT_EQ(Copy.Shapes.Num(), 2);
	EXPECT_EQ(Copy.Shapes[1].Vertices.Num(), 1);
	EXPECT_EQ(Copy.Error, TEXT("failed"));
	EXPECT_EQ(Copy.SolverOutputHash, 0x1234u);

	const FZMCollisionResult Moved = MoveTemp(Source);
	EXPECT_TRUE(Moved.bSourceNotManifold);
	EXPECT_EQ(Moved.SolverThreadsUsed, 3);
	EXPECT_EQ(Moved.Warnings.Num(), 1);
	EXPECT_TRUE(Source.Shapes.IsEmpty());
	EXPECT_TRUE(Source.Error.IsEmpty());
}

TEST(ZMTypes, ReflectedPackageInOrder)
{
	const UPackage* Package = FindPackage(nullptr, TEXT("/Script/ZemloCore"));
	ASSERT_NE(Package, nullptr);

	TArray<FString> StructNames;
	for (const UScriptStruct* Struct : Package->GetStructs())
	{
		StructNames.Add(Struct->GetName());
	}
	// Array equality checks the order as well as the names. Reflected struct names drop the F
	// prefix, while the enumeration names below keep their E.
	EXPECT_EQ(StructNames, (TArray<FString>{TEXT("ZMFitSettings"), TEXT("ZMDecompositionSettings"), TEXT("ZMShape"), TEXT("ZMCollisionResult")}));

	TArray<FString> EnumNames;
	for (const UEnum* Enum : Package->GetEnums())
	{
		EnumNames.Add(Enum->GetName());
	}
	EXPECT_EQ(EnumNames, (TArray<FString>{TEXT("EZMAuthoringMeshSource"), TEXT("EZMHullType"), TEXT("EZMQualityPreset")}));

	// Compares pointers, not contents: the lookup by type and the lookup by path must reach the
	// same descriptor.
	EXPECT_EQ(StaticStruct<FZMShape>(), FindObject<UScriptStruct>(nullptr, TEXT("/Script/ZemloCore.ZMShape")));
	EXPECT_EQ(StaticStruct<FZMShape>()->GetStructCPPName(), TEXT("FZMShape"));
}

TEST(ZMTypes, EnumerationsCarryQualifiedNames)
{
	const UEnum* HullType = StaticEnum<EZMHullType>();
	ASSERT_NE(HullType, nullptr);
	EXPECT_EQ(HullType->GetCppForm(), UEnum::ECppForm::EnumClass);
	// Stops the test on a mismatch, because the loop indexes six entries. A count of exactly 6
	// also leaves no room for a trailing maximum entry.
	ASSERT_EQ(HullType->NumEnums(), 6);
	const TCHAR* Expected[] = {TEXT("Convex"), TEXT("Box"), TEXT("Sphere"), TEXT("Capsule"), TEXT("Cylinder"), TEXT("AutoDecompose")};
	for (int32 Index = 0; Index < 6; ++Index)
	{
		// Entries are stored with their enumeration's name in front, so index 1 must read
		// EZMHullType::Box and not just Box.
		EXPECT_EQ(HullType->GetNameByIndex(Index).ToString(), FString(TEXT("EZMHullType::")) + Expected[Index]);
		EXPECT_EQ(HullType->GetValueByIndex(Index), Index);
	}
	EXPECT_EQ(HullType->GetUnderlyingClassName(), FName(TEXT("ByteProperty")));

	const UEnum* Preset = StaticEnum<EZMQualityPreset>();
	ASSERT_NE(Preset, nullptr);
	EXPECT_EQ(Preset->GetNameByValue(3), FName(TEXT("EZMQualityPreset::Turbo")));
	const UEnum* Source = StaticEnum<EZMAuthoringMeshSource>();
	ASSERT_NE(Source, nullptr);
	EXPECT_EQ(Source->GetValueByName(FName(TEXT("EZMAuthoringMeshSource::RenderFallback"))), 2);
}

TEST(ZMTypes, PropertiesInOrderWithAccess)
{
	const UScriptStruct* Result = StaticStruct<FZMCollisionResult>();
	ASSERT_NE(Result, nullptr);
	const TArray<const FProperty*>& Properties = Result->GetProperties();
	const TCHAR* Names[] = {TEXT("Shapes"), TEXT("Error"), TEXT("Warnings"), TEXT("Notes"), TEXT("SolveSeconds"), TEXT("BackendUsed"),
		TEXT("bCancelled"), TEXT("SolverThreads"), TEXT("SolverThreadsUsed"), TEXT("SolverOutputHash")};
	// The ten names follow declaration order. The count must match before the loop and the checks
	// on index 9 may read the array.
	ASSERT_EQ(Properties.Num(), 10) << "bSourceNotManifold is not reflected";
	for (int32 Index = 0; Index < 10; ++Index)
	{
		EXPECT_EQ(Properties[Index]->GetName(), Names[Index]);
		// Index 9 is SolverOutputHash, which has the opposite expectation and is checked after the
		// loop.
		if (Index < 9)
		{
			// Readable, not writable, by scripts.
			EXPECT_TRUE(Properties[Index]->HasAllPropertyFlags(CPF_BlueprintVisible | CPF_BlueprintReadOnly)) << Names[Index];
		}
	}
	EXPECT_FALSE(Properties[9]->HasAnyPropertyFlags(CPF_BlueprintVisible)) << "SolverOutputHash is hidden from scripts";
	EXPECT_EQ(Result->FindPropertyByName(FName(TEXT("bSourceNotManifold"))), nullptr);
	EXPECT_EQ(Properties[0]->GetClassName(), FName(TEXT("ArrayProperty")));
	// An array property describes its elements through an inner property, and that one must point
	// at the shape's own descriptor.
	EXPECT_EQ(Properties[0]->GetInner()->GetStruct(), StaticStruct<FZMShape>());

	const TArray<const UScriptStruct*> Editable = {StaticStruct<FZMFitSettings>(), StaticStruct<FZMDecompositionSettings>(), StaticStruct<FZMShape>()};
	// Runs parallel to Editable: 5 fit settings, 20 decomposition settings and 10 shape fields.
	// Adding a reflected field to one of these structs means raising its number here.
	const int32 ExpectedCounts[] = {5, 20, 10};
	for (int32 Index = 0; Index < Editable.Num(); ++Index)
	{
		ASSERT_NE(Editable[Index], nullptr);
		EXPECT_EQ(Editable[Index]->GetProperties().Num(), ExpectedCounts[Index]);
		for (const FProperty* Property : Editable[Index]->GetProperties())
		{
			// These structs are inputs, so their fields must be editable and visible to scripts,
			// and the next check rules out both read-only flags. The result struct above is the
			// reverse case.
			EXPECT_TRUE(Property->HasAllPropertyFlags(CPF_Edit | CPF_BlueprintVisible)) << *Property->GetName();
			EXPECT_FALSE(Property->HasAnyPropertyFlags(CPF_BlueprintReadOnly | CPF_EditConst)) << *Property->GetName();
		}
	}

	const UScriptStruct* Shape = StaticStruct<FZMShape>();
	const FProperty* Type = Shape->FindPropertyByName(FName(TEXT("Type")));
	ASSERT_NE(Type, nullptr);
	// An enum class is reflected as an enum property with a separate byte property beneath it for
	// storage. CollisionEnabled below is instead a byte property that carries its enumeration
	// directly.
	EXPECT_EQ(Type->GetClassName(), FName(TEXT("EnumProperty")));
	EXPECT_EQ(Type->GetEnum(), StaticEnum<EZMHullType>());
	ASSERT_NE(Type->GetUnderlyingProperty(), nullptr);
	EXPECT_EQ(Type->GetUnderlyingProperty()->GetClassName(), FName(TEXT("ByteProperty")));

	const FProperty* Collision = Shape->FindPropertyByName(FName(TEXT("CollisionEnabled")));
	ASSERT_NE(Collision, nullptr);
	EXPECT_EQ(Collision->GetClassName(), FName(TEXT("ByteProperty")));
	ASSERT_NE(Collision->GetEnum(), nullptr);
	EXPECT_EQ(Collision->GetEnum()->GetName(), TEXT("ECollisionEnabled"));
	EXPECT_EQ(Collision->GetSize(), 1);
}

TEST(ZMTypes, StructOperationsGiveDefaultsAndCopies)
{
	const UScriptStruct* Shape = StaticStruct<FZMShape>();
	ASSERT_NE(Shape, nullptr);
	// Raw aligned storage, so no constructor runs on its own. The references A and B are usable
	// only between InitializeStruct and DestroyStruct.
	alignas(FZMShape) unsigned char First[sizeof(FZMShape)];
	alignas(FZMShape) unsigned char Second[sizeof(FZMShape)];
	Shape->InitializeStruct(First);
	Shape->InitializeStruct(Second);
	FZMShape& A = *reinterpret_cast<FZMShape*>(First);
	FZMShape& B = *reinterpret_cast<FZMShape*>(Second);
	EXPECT_TRUE(A.bContributeToMass);
	EXPECT_EQ(A.CollisionEnabled, ECollisionEnabled::QueryAndPhysics);
	A.Vertices.Add(FVector(1, 2, 3));
	A.Radius = 7.0;
	// The destination comes first and the source second, so B receives A's values.
	Shape->CopyScriptStruct(Second, First);
	EXPECT_EQ(B.Vertices.Num(), 1);
	EXPECT_EQ(B.Radius, 7.0);
	A.Vertices[0].X = 9.0;
	EXPECT_EQ(B.Vertices[0].X, 1.0);

	// The property offsets address the real members.
	const FProperty* Radius = Shape->FindPropertyByName(FName(TEXT("Radius")));
	ASSERT_NE(Radius, nullptr);
	// Adds the property's recorded offset to the address of B and reads a double there. Getting
	// 7.0 back shows that the offset matches the compiled layout.
	EXPECT_EQ(*Radius->ContainerPtrToValuePtr<double>(&B), 7.0);
	// Byte arrays have no destructor that knows about the shape, so each one is destroyed by hand
	// to release its vertex array.
	Shape->DestroyStruct(First);
	Shape->DestroyStruct(Second);
}

TEST(ZMTypes, ModuleIsRegisteredAndNotReloadable)
{
	FModuleManager& Manager = FModuleManager::Get();
	EXPECT_TRUE(Manager.ModuleExists(TEXT("ZemloCore")));
	IModuleInterface* Module = Manager.LoadModule(FName(TEXT("ZemloCore")));
	ASSERT_NE(Module, nullptr);
	EXPECT_TRUE(Manager.IsModuleLoaded(FName(TEXT("ZemloCore"))));
	EXPECT_FALSE(Module->SupportsDynamicReloading());
	EXPECT_TRUE(Module->SupportsAutomaticShutdown());
	EXPECT_FALSE(Module->IsGameModule());
	// Names compare without regard to case, so the lower-case spelling must find the module
	// already loaded and not create a second one.
	EXPECT_EQ(Manager.LoadModule(FName(TEXT("zemlocore"))), Module) << "loading again returns the same module";
}
