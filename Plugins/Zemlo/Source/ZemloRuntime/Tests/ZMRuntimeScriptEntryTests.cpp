#include "UObject/ReflectionRegistry.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMRuntimeTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

// The library as a graph calls it: each function found by name on the library's class and run
// through ProcessEvent with a parameter block, compared with the native call on a twin target.

using namespace ZMRuntimeTestKit;

namespace
{
	using RuntimeScriptEntry = FRuntimeWorldTest;

	/** Checks that the block's members sit where the function's parameter properties say, then calls the function by name. */
	template <typename ParmsType>
	void CallByName(const TCHAR* Name, ParmsType& Parms, std::initializer_list<const void*> Members)
	{
		UObject* Library = GetMutableDefault<UZMRuntimeCollisionLibrary>();
		const UFunction* Function = Library->GetClass()->FindFunctionByName(FName(Name));
		ASSERT_NE(Function, nullptr) << Name;
		ASSERT_EQ(Function->GetPropertiesSize(), static_cast<int32>(sizeof(ParmsType))) << Name;
		ASSERT_EQ(Function->NumParms(), static_cast<int32>(Members.size())) << Name;
		int32 Index = 0;
		for (const void* Member : Members)
		{
			const PTRINT Offset = static_cast<const uint8*>(Member) - reinterpret_cast<const uint8*>(&Parms);
			ASSERT_EQ(Function->GetProperties()[Index]->GetOffset_ForInternal(), Offset) << Name << " parameter " << Index;
			++Index;
		}
		Library->ProcessEvent(Function, &Parms);
	}

	void ExpectSameResult(const FZMCollisionResult& Got, const FZMCollisionResult& Want, const char* Case)
	{
		EXPECT_EQ(Got.Error, Want.Error) << Case;
		EXPECT_EQ(Got.bCancelled, Want.bCancelled) << Case;
		EXPECT_EQ(Got.BackendUsed, Want.BackendUsed) << Case;
		EXPECT_EQ(Got.Warnings, Want.Warnings) << Case;
		EXPECT_EQ(Got.Notes, Want.Notes) << Case;
		EXPECT_EQ(Got.SolverOutputHash, Want.SolverOutputHash) << Case;
		ASSERT_EQ(Got.Shapes.Num(), Want.Shapes.Num()) << Case;
		for (int32 S = 0; S < Got.Shapes.Num(); ++S)
		{
			const FZMShape& A = Got.Shapes[S];
			const FZMShape& B = Want.Shapes[S];
			EXPECT_EQ(A.Type, B.Type) << Case;
			EXPECT_EQ(A.Name, B.Name) << Case;
			EXPECT_EQ(A.HullId, B.HullId) << Case;
			EXPECT_TRUE(A.Transform.Equals(B.Transform, 0.0)) << Case;
			EXPECT_EQ(A.Dimensions, B.Dimensions) << Case;
			EXPECT_EQ(A.Radius, B.Radius) << Case;
			EXPECT_EQ(A.Length, B.Length) << Case;
			EXPECT_EQ(A.Vertices, B.Vertices) << Case;
		}
	}

	FZMRuntimeSettings WithBudget(double Seconds)
	{
		FZMRuntimeSettings Settings;
		Settings.TimeBudgetSeconds = Seconds;
		return Settings;
	}

	/** What an out parameter holds before the call; the road resets it. */
	FZMCollisionResult StaleResult()
	{
		FZMCollisionResult Stale;
		Stale.Notes.Add(TEXT("left over"));
		Stale.Error = TEXT("stale");
		return Stale;
	}

	/** A function of a target, the settings and an out result (the dynamic-mesh and static-mesh ones), by name and natively on a twin. */
	template <typename TargetType>
	void CheckGenerateFor(const TCHAR* Name, bool (*Native)(TargetType*, const FZMRuntimeSettings&, FZMCollisionResult&), TargetType* NativeTarget,
		TargetType* ScriptedTarget, const FZMRuntimeSettings& Settings, const char* Case)
	{
		FZMCollisionResult Want = StaleResult();
		const bool bWant = Native(NativeTarget, Settings, Want);
		struct
		{
			TargetType* Target;
			FZMRuntimeSettings Settings;
			FZMCollisionResult Result;
			bool ReturnValue;
		} Parms{ScriptedTarget, Settings, StaleResult(), !bWant};
		CallByName(Name, Parms, {&Parms.Target, &Parms.Settings, &Parms.Result, &Parms.ReturnValue});
		EXPECT_EQ(Parms.ReturnValue, bWant) << Case;
		ExpectSameResult(Parms.Result, Want, Case);
	}
}

TEST_F(RuntimeScriptEntry, GenerateFunctionsByNameMatchTheNativeCalls)
{
	// The refusing settings show that the block's settings, not a default record, reach the road.
	struct FCase
	{
		const char* Name;
		FZMRuntimeSettings Settings;
		int32 Section;
	};
	const FCase Cases[] = {
		{"default settings", FZMRuntimeSettings(), 0},
		{"negative budget", WithBudget(-1.0), 0},
		{"missing section", FZMRuntimeSettings(), 3},
	};
	for (const FCase& Case : Cases)
	{
		{
			UDynamicMeshComponent* Native = MakeDynamicCube();
			UDynamicMeshComponent* Scripted = MakeDynamicCube();
			const FZMCollisionResult Want = UZMRuntimeCollisionLibrary::GenerateCollision(Native, Case.Settings);
			struct
			{
				UObject* Target;
				FZMRuntimeSettings Settings;
				FZMCollisionResult ReturnValue;
			} Parms{Scripted, Case.Settings, StaleResult()};
			CallByName(TEXT("GenerateCollision"), Parms, {&Parms.Target, &Parms.Settings, &Parms.ReturnValue});
			ExpectSameResult(Parms.ReturnValue, Want, Case.Name);
		}
		CheckGenerateFor(TEXT("GenerateForDynamicMesh"), &UZMRuntimeCollisionLibrary::GenerateForDynamicMesh, MakeDynamicCube(), MakeDynamicCube(), Case.Settings, Case.Name);
		{
			UProceduralMeshComponent* Native = MakeProceduralCube();
			UProceduralMeshComponent* Scripted = MakeProceduralCube();
			FZMCollisionResult Want = StaleResult();
			const bool bWant = UZMRuntimeCollisionLibrary::GenerateForProceduralMesh(Native, Case.Section, Case.Settings, Want);
			struct
			{
				UPrimitiveComponent* Component;
				int32 Section;
				FZMRuntimeSettings Settings;
				FZMCollisionResult Result;
				bool ReturnValue;
			} Parms{Scripted, Case.Section, Case.Settings, StaleResult(), !bWant};
			CallByName(TEXT("GenerateForProceduralMesh"), Parms, {&Parms.Component, &Parms.Section, &Parms.Settings, &Parms.Result, &Parms.ReturnValue});
			EXPECT_EQ(Parms.ReturnValue, bWant) << Case.Name;
			ExpectSameResult(Parms.Result, Want, Case.Name);
		}
		CheckGenerateFor(TEXT("GenerateForStaticMesh"), &UZMRuntimeCollisionLibrary::GenerateForStaticMesh, MakeStaticCube(), MakeStaticCube(), Case.Settings, Case.Name);
	}
}

TEST_F(RuntimeScriptEntry, PureFunctionsByNameMatchTheNativeCalls)
{
	for (const EZMQualityPreset Preset : {EZMQualityPreset::Draft, EZMQualityPreset::Balanced, EZMQualityPreset::Precise, EZMQualityPreset::Turbo})
	{
		const FZMDecompositionSettings Want = UZMRuntimeCollisionLibrary::GetPreset(Preset);
		struct
		{
			EZMQualityPreset Preset;
			FZMDecompositionSettings ReturnValue;
		} Parms{Preset, {}};
		CallByName(TEXT("GetPreset"), Parms, {&Parms.Preset, &Parms.ReturnValue});
		const UScriptStruct* Struct = StaticStruct<FZMDecompositionSettings>();
		ASSERT_NE(Struct, nullptr);
		EXPECT_EQ(Parms.ReturnValue.BackendName, Want.BackendName);
		for (const FProperty* Property : Struct->GetProperties())
		{
			if (Property->GetClassName() != FName(TEXT("NameProperty")))
			{
				EXPECT_EQ(std::memcmp(Property->ContainerPtrToValuePtr<uint8>(&Parms.ReturnValue), Property->ContainerPtrToValuePtr<uint8>(&Want), Property->GetSize()), 0)
					<< *Property->GetName();
			}
		}
	}

	struct
	{
		TArray<FName> ReturnValue;
	} Backends;
	CallByName(TEXT("GetRuntimeBackends"), Backends, {&Backends.ReturnValue});
	EXPECT_EQ(Backends.ReturnValue, UZMRuntimeCollisionLibrary::GetRuntimeBackends());
	EXPECT_FALSE(Backends.ReturnValue.IsEmpty());

	FZMCollisionResult WithShape;
	WithShape.Shapes.Add(BoxShape(10.0));
	FZMCollisionResult Failed = WithShape;
	Failed.Error = TEXT("Failed.");
	FZMCollisionResult Cancelled = WithShape;
	Cancelled.bCancelled = true;
	for (const FZMCollisionResult& Tested : {WithShape, Failed, Cancelled, FZMCollisionResult()})
	{
		struct
		{
			FZMCollisionResult Result;
			bool ReturnValue;
		} Parms{Tested, !UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(Tested)};
		CallByName(TEXT("IsCollisionResultSuccessful"), Parms, {&Parms.Result, &Parms.ReturnValue});
		EXPECT_EQ(Parms.ReturnValue, UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(Tested));
	}
}

TEST_F(RuntimeScriptEntry, StartCollisionJobByNameMatchesTheNativeCall)
{
	for (const FZMRuntimeSettings& Settings : {FZMRuntimeSettings(), WithBudget(-1.0)})
	{
		UZMGenerateCollisionAsyncAction* Native = UZMRuntimeCollisionLibrary::StartCollisionJob(World, MakeDynamicCube(), Settings);
		struct
		{
			UObject* WorldContextObject;
			UObject* Target;
			FZMRuntimeSettings Settings;
			UZMGenerateCollisionAsyncAction* ReturnValue;
		} Parms{World, MakeDynamicCube(), Settings, nullptr};
		CallByName(TEXT("StartCollisionJob"), Parms, {&Parms.WorldContextObject, &Parms.Target, &Parms.Settings, &Parms.ReturnValue});
		ASSERT_NE(Native, nullptr);
		ASSERT_NE(Parms.ReturnValue, nullptr);
		EXPECT_NE(Parms.ReturnValue, Native);
		EXPECT_EQ(Parms.ReturnValue->IsComplete(), Native->IsComplete()) << "activated on return, as the native call";
		ASSERT_TRUE(TickUntil([&]
			{ return Native->IsComplete() && Parms.ReturnValue->IsComplete(); }));
		EXPECT_EQ(Parms.ReturnValue->WasSuccessful(), Native->WasSuccessful());
		ExpectSameResult(Parms.ReturnValue->GetResult(), Native->GetResult(), Settings.TimeBudgetSeconds < 0.0 ? "refused" : "default settings");
	}
}

TEST(RuntimeReflection, EventSignatureIsThePackagesOnlyFunction)
{
	const UPackage* Package = FindPackage(nullptr, TEXT("/Script/ZemloRuntime"));
	ASSERT_NE(Package, nullptr);
	const UFunction* Signature = FindObject<UFunction>(nullptr, TEXT("/Script/ZemloRuntime.ZMRuntimeCollisionEvent__DelegateSignature"));
	ASSERT_NE(Signature, nullptr);
	ASSERT_EQ(Package->GetFunctions().Num(), 1);
	EXPECT_EQ(Package->GetFunctions()[0], Signature);
	EXPECT_EQ(Signature->GetPackage(), Package);
	EXPECT_EQ(Signature->GetOwnerClass(), nullptr);
	EXPECT_TRUE(Signature->HasAllFunctionFlags(FUNC_MulticastDelegate | FUNC_Delegate | FUNC_Public));
	EXPECT_EQ(Signature->GetReturnProperty(), nullptr);

	struct FExpected
	{
		const TCHAR* Name;
		const TCHAR* PropertyClass;
		bool bConstReference;
	};
	const FExpected Parameters[] = {
		{TEXT("bSuccess"), TEXT("BoolProperty"), false},
		{TEXT("Result"), TEXT("StructProperty"), true},
		{TEXT("Fraction"), TEXT("FloatProperty"), false},
		{TEXT("Stage"), TEXT("StrProperty"), true},
	};
	ASSERT_EQ(Signature->NumParms(), 4);
	for (int32 P = 0; P < 4; ++P)
	{
		const FProperty* Property = Signature->GetProperties()[P];
		EXPECT_EQ(Property->GetName(), FString(Parameters[P].Name));
		EXPECT_EQ(Property->GetClassName(), FName(Parameters[P].PropertyClass)) << Parameters[P].Name;
		EXPECT_EQ(Property->HasAllPropertyFlags(CPF_ConstParm | CPF_ReferenceParm), Parameters[P].bConstReference) << Parameters[P].Name;
	}
	EXPECT_EQ(Signature->GetProperties()[1]->GetStruct(), StaticStruct<FZMCollisionResult>());
}
