/*
 * Checks that the runtime's functions give the same outcome through reflection as through a direct
 * C++ call. A by-name case fills a local struct whose members stand in the function's parameter
 * order with the return value last, seeds the outputs with wrong or stale values, and lets
 * CallByName run the function on it. Functions that change their target run on twins, while
 * getters ask one action twice. Further tests compare the list of reflected functions with the
 * ones called here, and check the event's signature against the block that a broadcast hands to
 * UZMBlockReader.
 */
#include "UObject/ReflectionRegistry.h"
#include "UObject/StrongObjectPtr.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMRuntimeTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

// The runtime's reflected functions as a graph calls them: each found by name on its class and
// run through ProcessEvent with a parameter block, compared with the native call on a twin
// target or on the same action; and the block an event hands its bindings, read through the
// event's signature.

using namespace ZMRuntimeTestKit;

namespace
{
	using RuntimeScriptEntry = FRuntimeQueueTest;

	// The library's functions are static, so the class default object is enough to call them on.
	UObject* Library()
	{
		return GetMutableDefault<UZMRuntimeCollisionLibrary>();
	}

	// The tests pass -1.0, which the road refuses; zero would be valid and mean no deadline.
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

	// The signature belongs to the package and not to a class, hence the path without a class
	// name. ReadThroughSignature uses the pointer unchecked, so a test asserts it before any
	// broadcast reaches the reader.
	const UFunction* EventSignature()
	{
		return FindObject<UFunction>(nullptr, TEXT("/Script/ZemloRuntime.ZMRuntimeCollisionEvent__DelegateSignature"));
	}

	/** What one broadcast's block held, read through the event's signature. */
	struct FSeenBlock
	{
		bool bSuccess = false;
		FString Error;
		// Minus one, here and for the fraction, is no value a block would carry, so a field that
		// was never read cannot pass for zero shapes or zero progress.
		int32 NumShapes = -1;
		float Fraction = -1.0f;
		FString Stage;
	};

	/** A binding whose script entry reads the block it is handed through the signature's offsets, not its own. */
	class UZMBlockReader : public UObject
	{
	public:
		/** Bound for the signature's type check; the script entry below does the reading. */
		void Read(bool, const FZMCollisionResult&, float, const FString&) {}

		// Context is the bound reader and Stack.Locals the start of the block. Every value is
		// found at the offset the signature gives, so a block laid out differently would show up
		// as wrong values. The indexes 0 to 3 are bSuccess, Result, Fraction and Stage, and rely
		// on the signature keeping that order.
		static void ReadThroughSignature(UObject* Context, FFrame& Stack, void* const)
		{
			const TArray<const FProperty*>& Parameters = EventSignature()->GetProperties();
			FSeenBlock Seen;
			Seen.bSuccess = *Parameters[0]->ContainerPtrToValuePtr<bool>(Stack.Locals);
			const FZMCollisionResult& Result = *Parameters[1]->ContainerPtrToValuePtr<FZMCollisionResult>(Stack.Locals);
			// Only copies go into Seen, so what was recorded stays readable after the broadcast's
			// block is gone.
			Seen.Error = Result.Error;
			Seen.NumShapes = Result.Shapes.Num();
			Seen.Fraction = *Parameters[2]->ContainerPtrToValuePtr<float>(Stack.Locals);
			Seen.Stage = *Parameters[3]->ContainerPtrToValuePtr<FString>(Stack.Locals);
			static_cast<UZMBlockReader*>(Context)->Blocks.Add(Seen);
		}

		// One entry for each broadcast in order of arrival; progress and completion land in the
		// same list when both events are bound to Read.
		TArray<FSeenBlock> Blocks;
	};

	// A namespace-scope constant, so the class is registered during static initialisation, before
	// a test body asks for a reader. The first Native call supplies the typed member and its
	// parameter names, the second the script entry that does the reading.
	const FRegisterClass GRegisterBlockReader = FRegisterClass::Make<UZMBlockReader, UObject>(TEXT("/Script/ZemloRuntimeTests"), TEXT("ZMBlockReader"),
		[](TClassBuilder<UZMBlockReader>& B)
		{
			B.Function(TEXT("Read"), FUNC_Native | FUNC_Public)
				.Native<&UZMBlockReader::Read>({TEXT("bSuccess"), TEXT("Result"), TEXT("Fraction"), TEXT("Stage")})
				.Native(&UZMBlockReader::ReadThroughSignature);
		});

	// GenerateCollisionAsync is static, so the default object can stand in as the object to call
	// it on.
	UZMGenerateCollisionAsyncAction* ActionDefault()
	{
		return GetMutableDefault<UZMGenerateCollisionAsyncAction>();
	}

	/** A value the call must overwrite: anything but Want. */
	bool Poisoned(bool Want)
	{
		return !Want;
	}
	float Poisoned(float Want)
	{
		// Fractions lie between 0 and 1, where adding one is sure to change the value: 0.375
		// becomes 1.375.
		return Want + 1.0f;
	}
	FString Poisoned(const FString& Want)
	{
		// The suffix makes the text longer, so it differs even when the wanted string is empty.
		return Want + TEXT(" (stale)");
	}

	/** A getter of the action by name, against the native getter on the same action. */
	template <typename ValueType>
	void ExpectGetterByName(UZMGenerateCollisionAsyncAction* Action, const TCHAR* Name, ValueType (UZMGenerateCollisionAsyncAction::*Getter)() const, const char* Case)
	{
		// Read first, because the poison is derived from it. Both calls can use one action since
		// asking a getter leaves its state as it was.
		const ValueType Want = (Action->*Getter)();
		struct
		{
			// The getters take no parameters, so the block is the return value alone; its type
			// also picks the Poisoned overload.
			ValueType ReturnValue;
		} Parms{Poisoned(Want)};
		CallByName(Action, Name, Parms, {&Parms.ReturnValue});
		EXPECT_EQ(Parms.ReturnValue, Want) << Name << ", " << Case;
	}

	/** A function of a target, the settings and an out result (the dynamic-mesh and static-mesh ones), by name and natively on a twin. */
	template <typename TargetType>
	void CheckGenerateFor(const TCHAR* Name, bool (*Native)(TargetType*, const FZMRuntimeSettings&, FZMCollisionResult&), TargetType* NativeTarget,
		TargetType* ScriptedTarget, const FZMRuntimeSettings& Settings, const char* Case)
	{
		// Two targets are needed because generating changes the target: a second run on the same
		// one would start from the collision of the first. Both results begin with the same stale
		// content, so the two calls start equal.
		FZMCollisionResult Want = StaleResult();
		const bool bWant = Native(NativeTarget, Settings, Want);
		// The return value starts as the opposite of the native answer, so a call that never
		// writes it fails the comparison.
		struct
		{
			TargetType* Target;
			FZMRuntimeSettings Settings;
			FZMCollisionResult Result;
			bool ReturnValue;
		} Parms{ScriptedTarget, Settings, StaleResult(), !bWant};
		CallByName(Library(), Name, Parms, {&Parms.Target, &Parms.Settings, &Parms.Result, &Parms.ReturnValue});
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
		// Read only by the procedural call; for the other functions the missing-section case
		// simply repeats the default settings. With 3 in the block, an index lost on the way would
		// make the scripted call work on another section than its native twin.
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
			// This function returns the result itself, with no out parameter and no bool, so it
			// does not fit CheckGenerateFor.
			const FZMCollisionResult Want = UZMRuntimeCollisionLibrary::GenerateCollision(Native, Case.Settings);
			struct
			{
				UObject* Target;
				FZMRuntimeSettings Settings;
				FZMCollisionResult ReturnValue;
			} Parms{Scripted, Case.Settings, StaleResult()};
			CallByName(Library(), TEXT("GenerateCollision"), Parms, {&Parms.Target, &Parms.Settings, &Parms.ReturnValue});
			ExpectSameResult(Parms.ReturnValue, Want, Case.Name);
		}
		CheckGenerateFor(TEXT("GenerateForDynamicMesh"), &UZMRuntimeCollisionLibrary::GenerateForDynamicMesh, MakeDynamicCube(), MakeDynamicCube(), Case.Settings, Case.Name);
		{
			UProceduralMeshComponent* Native = MakeProceduralCube();
			UProceduralMeshComponent* Scripted = MakeProceduralCube();
			FZMCollisionResult Want = StaleResult();
			const bool bWant = UZMRuntimeCollisionLibrary::GenerateForProceduralMesh(Native, Case.Section, Case.Settings, Want);
			// Written out here because the section index stands between target and settings, which
			// CheckGenerateFor has no place for. The block also holds the target as a general
			// primitive component.
			struct
			{
				UPrimitiveComponent* Component;
				int32 Section;
				FZMRuntimeSettings Settings;
				FZMCollisionResult Result;
				bool ReturnValue;
			} Parms{Scripted, Case.Section, Case.Settings, StaleResult(), !bWant};
			CallByName(Library(), TEXT("GenerateForProceduralMesh"), Parms, {&Parms.Component, &Parms.Section, &Parms.Settings, &Parms.Result, &Parms.ReturnValue});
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
		CallByName(Library(), TEXT("GetPreset"), Parms, {&Parms.Preset, &Parms.ReturnValue});
		// Walking the reflected properties brings a newly added setting into the comparison
		// without a change here.
		const UScriptStruct* Struct = StaticStruct<FZMDecompositionSettings>();
		ASSERT_NE(Struct, nullptr);
		EXPECT_EQ(Parms.ReturnValue.BackendName, Want.BackendName);
		for (const FProperty* Property : Struct->GetProperties())
		{
			// Names are left to the BackendName check above; the rest are compared byte by byte
			// over their own size, which leaves out padding between members. That holds for plain
			// values only: a string or array property would need its own comparison, as equal
			// contents would sit at different addresses.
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
	CallByName(Library(), TEXT("GetRuntimeBackends"), Backends, {&Backends.ReturnValue});
	EXPECT_EQ(Backends.ReturnValue, UZMRuntimeCollisionLibrary::GetRuntimeBackends());
	// The list starts empty, so this shows the call filled it and rules out two empty lists
	// agreeing.
	EXPECT_FALSE(Backends.ReturnValue.IsEmpty());

	FZMCollisionResult WithShape;
	WithShape.Shapes.Add(BoxShape(10.0));
	FZMCollisionResult Failed = WithShape;
	Failed.Error = TEXT("Failed.");
	FZMCollisionResult Cancelled = WithShape;
	Cancelled.bCancelled = true;
	// Shapes alone, shapes with an error, shapes with a cancellation, and an empty result, so each
	// condition that may decide success is tried apart from the others.
	for (const FZMCollisionResult& Tested : {WithShape, Failed, Cancelled, FZMCollisionResult()})
	{
		struct
		{
			FZMCollisionResult Result;
			bool ReturnValue;
		} Parms{Tested, !UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(Tested)};
		// The return value went in as the opposite of the native answer, as in the generate
		// checks.
		CallByName(Library(), TEXT("IsCollisionResultSuccessful"), Parms, {&Parms.Result, &Parms.ReturnValue});
		EXPECT_EQ(Parms.ReturnValue, UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(Tested));
	}
}

TEST_F(RuntimeScriptEntry, FunctionsThatMakeAnActionByNameMatchTheNativeCalls)
{
	// The library's road starts the action, the action's own only creates it; the refusing budget
	// shows that the block's settings, not a default record, reach the action.
	struct FMaker
	{
		UObject* Object;
		const TCHAR* Name;
		// A plain function pointer, so an entry must be a static function or a lambda without
		// captures.
		UZMGenerateCollisionAsyncAction* (*Native)(UObject*, UObject*, const FZMRuntimeSettings&);
	};
	const FMaker Makers[] = {
		{Library(), TEXT("StartCollisionJob"), &UZMRuntimeCollisionLibrary::StartCollisionJob},
		{ActionDefault(), TEXT("GenerateCollisionAsync"), [](UObject* Context, UObject* Target, const FZMRuntimeSettings& Settings)
			{ return UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(Context, Target, Settings); }},
	};
	for (const FMaker& Maker : Makers)
	{
		for (const FZMRuntimeSettings& Settings : {FZMRuntimeSettings(), WithBudget(-1.0)})
		{
			const FString Case = FString(Maker.Name) + (Settings.TimeBudgetSeconds < 0.0 ? TEXT(", refused") : TEXT(", default settings"));
			// Each action gets its own cube, because both jobs write collision to their target.
			UZMGenerateCollisionAsyncAction* Native = Maker.Native(World, MakeDynamicCube(), Settings);
			struct
			{
				UObject* WorldContextObject;
				UObject* Target;
				FZMRuntimeSettings Settings;
				UZMGenerateCollisionAsyncAction* ReturnValue;
			} Parms{World, MakeDynamicCube(), Settings, nullptr};
			CallByName(Maker.Object, Maker.Name, Parms, {&Parms.WorldContextObject, &Parms.Target, &Parms.Settings, &Parms.ReturnValue});
			UZMGenerateCollisionAsyncAction* Scripted = Parms.ReturnValue;
			ASSERT_NE(Native, nullptr) << Case;
			ASSERT_NE(Scripted, nullptr) << Case;
			// If the call by name handed back the native action, every comparison below would hold
			// without proving anything.
			EXPECT_NE(Scripted, Native) << Case;
			// Has to be read before the Activate calls below, which would wipe out the difference
			// between a started action and one that was only created.
			EXPECT_EQ(Scripted->IsComplete(), Native->IsComplete()) << Case << ": started (a refusal completes at once) or not, as the native call";
			// Actions from GenerateCollisionAsync do not run without this. Those from
			// StartCollisionJob are already started, so for them it is a repeated activation that
			// must not change the outcome.
			Native->Activate();
			Scripted->Activate();
			ASSERT_TRUE(PumpUntil([&]
				{ return Native->IsComplete() && Scripted->IsComplete(); }))
				<< Case;
			EXPECT_EQ(Scripted->WasSuccessful(), Native->WasSuccessful()) << Case;
			ExpectSameResult(Scripted->GetResult(), Native->GetResult(), *Case);
		}
	}
}

TEST(RuntimeReflection, EventSignatureIsThePackagesOnlyFunction)
{
	const UPackage* Package = FindPackage(nullptr, TEXT("/Script/ZemloRuntime"));
	ASSERT_NE(Package, nullptr);
	const UFunction* Signature = FindObject<UFunction>(nullptr, TEXT("/Script/ZemloRuntime.ZMRuntimeCollisionEvent__DelegateSignature"));
	ASSERT_NE(Signature, nullptr);
	// Exactly one, so a second delegate declared at package level fails here until it gets checks
	// of its own.
	ASSERT_EQ(Package->GetFunctions().Num(), 1);
	EXPECT_EQ(Package->GetFunctions()[0], Signature);
	EXPECT_EQ(Signature->GetPackage(), Package);
	// Null because the event is declared in the package and not inside a class.
	EXPECT_EQ(Signature->GetOwnerClass(), nullptr);
	EXPECT_TRUE(Signature->HasAllFunctionFlags(FUNC_MulticastDelegate | FUNC_Delegate | FUNC_Public));
	// A multicast event can have many bindings, so there is no single value to return.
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
	// Asserted before the loop, which indexes both lists up to 3.
	ASSERT_EQ(Signature->NumParms(), 4);
	for (int32 P = 0; P < 4; ++P)
	{
		const FProperty* Property = Signature->GetProperties()[P];
		EXPECT_EQ(Property->GetName(), FString(Parameters[P].Name));
		EXPECT_EQ(Property->GetClassName(), FName(Parameters[P].PropertyClass)) << Parameters[P].Name;
		// Asks for both flags at once: a parameter that is only const or only a reference counts
		// as false.
		EXPECT_EQ(Property->HasAllPropertyFlags(CPF_ConstParm | CPF_ReferenceParm), Parameters[P].bConstReference) << Parameters[P].Name;
	}
	// The class name StructProperty does not say which struct, so the type is compared separately.
	EXPECT_EQ(Signature->GetProperties()[1]->GetStruct(), StaticStruct<FZMCollisionResult>());
}

TEST_F(RuntimeScriptEntry, ActionFunctionsByNameMatchTheNativeCalls)
{
	// Actions in each state a graph can query: created, with progress, refused, cancelled, finished.
	struct FCase
	{
		const char* Name;
		// Tells the loop to wait for the end. The created and progress cases were never activated,
		// so waiting for them would not end in completion.
		bool bActivated;
		const TCHAR* Stage;
		// Called inside the loop, so an action is made just before it is checked and no earlier
		// case runs beside it.
		TFunction<UZMGenerateCollisionAsyncAction*()> Make;
	};
	const FCase Cases[] = {
		{"created", false, TEXT(""), [&]
			{ return UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeDynamicCube(), FZMRuntimeSettings()); }},
		{"progress", false, TEXT("Preparing collision"), [&]
			{
				UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeDynamicCube(), FZMRuntimeSettings());
				// Reported by hand on an action that was never activated, so the stage and
				// fraction stay put while the getters are compared.
				Action->ReportProgress(0.375f, TEXT("Preparing collision"));
				return Action;
			}},
		{"refused", true, TEXT("Failed"), [&]
			{
				// The null target is what gets this one refused; the refusal shows only once the
				// action is activated.
				UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, nullptr, FZMRuntimeSettings());
				Action->Activate();
				return Action;
			}},
		{"cancelled", true, TEXT("Cancelled"), [&]
			{
				UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeDynamicCube(), FZMRuntimeSettings());
				// Cancelling before activation makes the outcome certain; during a run it would
				// depend on how far the job had come.
				Action->Cancel();
				Action->Activate();
				return Action;
			}},
		{"finished", true, TEXT("Complete"), [&]
			{
				UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeDynamicCube(), FZMRuntimeSettings());
				Action->Activate();
				return Action;
			}},
	};
	for (const FCase& Case : Cases)
	{
		UZMGenerateCollisionAsyncAction* Action = Case.Make();
		ASSERT_NE(Action, nullptr) << Case.Name;
		if (Case.bActivated)
		{
			ASSERT_TRUE(PumpUntil([Action]
				{ return Action->IsComplete(); }))
				<< Case.Name;
		}
		EXPECT_EQ(Action->GetProgressStage(), FString(Case.Stage)) << "the case is in the state it names";
		ExpectGetterByName(Action, TEXT("GetProgressFraction"), &UZMGenerateCollisionAsyncAction::GetProgressFraction, Case.Name);
		ExpectGetterByName(Action, TEXT("GetProgressStage"), &UZMGenerateCollisionAsyncAction::GetProgressStage, Case.Name);
		ExpectGetterByName(Action, TEXT("IsComplete"), &UZMGenerateCollisionAsyncAction::IsComplete, Case.Name);
		ExpectGetterByName(Action, TEXT("WasSuccessful"), &UZMGenerateCollisionAsyncAction::WasSuccessful, Case.Name);
		// Kept apart from ExpectGetterByName, which needs a Poisoned overload and plain equality;
		// a result has StaleResult and ExpectSameResult instead.
		struct
		{
			FZMCollisionResult ReturnValue;
		} Parms{StaleResult()};
		CallByName(Action, TEXT("GetResult"), Parms, {&Parms.ReturnValue});
		ExpectSameResult(Parms.ReturnValue, Action->GetResult(), Case.Name);
	}

	// Cancel before activation, by name on one action and natively on its twin: both end cancelled.
	UZMGenerateCollisionAsyncAction* Native = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeDynamicCube(), FZMRuntimeSettings());
	UZMGenerateCollisionAsyncAction* Scripted = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeDynamicCube(), FZMRuntimeSettings());
	Native->Cancel();
	// Cancel has neither parameters nor a return value, so no block is passed.
	CallByName(Scripted, TEXT("Cancel"));
	Native->Activate();
	Scripted->Activate();
	ASSERT_TRUE(PumpUntil([&]
		{ return Native->IsComplete() && Scripted->IsComplete(); }));
	// Compared with the fixed text as well, since two twins could also agree on a wrong stage.
	EXPECT_EQ(Scripted->GetProgressStage(), FString(TEXT("Cancelled")));
	EXPECT_EQ(Scripted->GetProgressStage(), Native->GetProgressStage());
	ExpectSameResult(Scripted->GetResult(), Native->GetResult(), "cancelled by name");
}

TEST(RuntimeReflection, EveryReflectedFunctionHasAScriptEntryAndACallByName)
{
	// The functions the by-name tests above call; one added without its entry or its case fails here.
	const TArray<FString> Called = {
		TEXT("ZMGenerateCollisionAsyncAction.Cancel"),
		TEXT("ZMGenerateCollisionAsyncAction.GenerateCollisionAsync"),
		TEXT("ZMGenerateCollisionAsyncAction.GetProgressFraction"),
		TEXT("ZMGenerateCollisionAsyncAction.GetProgressStage"),
		TEXT("ZMGenerateCollisionAsyncAction.GetResult"),
		TEXT("ZMGenerateCollisionAsyncAction.IsComplete"),
		TEXT("ZMGenerateCollisionAsyncAction.WasSuccessful"),
		TEXT("ZMRuntimeCollisionLibrary.GenerateCollision"),
		TEXT("ZMRuntimeCollisionLibrary.GenerateForDynamicMesh"),
		TEXT("ZMRuntimeCollisionLibrary.GenerateForProceduralMesh"),
		TEXT("ZMRuntimeCollisionLibrary.GenerateForStaticMesh"),
		TEXT("ZMRuntimeCollisionLibrary.GetPreset"),
		TEXT("ZMRuntimeCollisionLibrary.GetRuntimeBackends"),
		TEXT("ZMRuntimeCollisionLibrary.IsCollisionResultSuccessful"),
		TEXT("ZMRuntimeCollisionLibrary.StartCollisionJob"),
	};
	TArray<FString> Reflected = ReflectedFunctionsOf(TEXT("/Script/ZemloRuntime"));
	// The list above is written in sorted order to match, so a new name has to go in at its sorted
	// place and not at the end.
	Reflected.Sort();
	EXPECT_EQ(Reflected, Called);
	for (const UClass* Class : FindPackage(nullptr, TEXT("/Script/ZemloRuntime"))->GetClasses())
	{
		for (const UFunction* Function : Class->GetFunctions())
		{
			// Being listed does not mean a function can be run: one with a null Func is reflected
			// but has no entry for ProcessEvent to call.
			EXPECT_NE(Function->Func, nullptr) << *Class->GetName() << "." << *Function->GetName();
		}
	}
}

TEST_F(RuntimeScriptEntry, EventBlocksAreLaidOutAsTheSignature)
{
	const UFunction* Signature = EventSignature();
	ASSERT_NE(Signature, nullptr);
	// Serves only for its addresses and size; the values in it are not read.
	FZMRuntimeCollisionEvent::FParams Block;
	const uint8* Base = reinterpret_cast<const uint8*>(&Block);
	// In signature order, so index P names the same parameter in this array and in the property
	// list.
	const void* const Members[] = {&Block.bSuccess, &Block.Result, &Block.Fraction, &Block.Stage};
	ASSERT_EQ(Signature->NumParms(), 4);
	// Matching offsets would not reveal an extra member or different padding at the end of the
	// block; the size does.
	EXPECT_EQ(Signature->GetPropertiesSize(), static_cast<int32>(sizeof(Block)));
	for (int32 P = 0; P < 4; ++P)
	{
		// The signature's offset must equal the member's distance in bytes from the start of the
		// block.
		EXPECT_EQ(Signature->GetProperties()[P]->GetOffset_ForInternal(), static_cast<const uint8*>(Members[P]) - Base) << *Signature->GetProperties()[P]->GetName();
	}

	// Progress, a refusal and a finished job, each read from the block a binding is handed.
	TStrongObjectPtr<UZMBlockReader> Reader(NewObject<UZMBlockReader>());
	UZMGenerateCollisionAsyncAction* Refused = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, nullptr, FZMRuntimeSettings());
	UZMGenerateCollisionAsyncAction* Finished = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeDynamicCube(), FZMRuntimeSettings());
	for (UZMGenerateCollisionAsyncAction* Action : {Refused, Finished})
	{
		// Both events share one signature, so a single reader can be bound to either and keeps
		// their order.
		Action->OnProgress.AddDynamic(Reader.Get(), &UZMBlockReader::Read);
		Action->OnComplete.AddDynamic(Reader.Get(), &UZMBlockReader::Read);
	}
	Refused->ReportProgress(0.375f, TEXT("Preparing collision"));
	Refused->Activate();
	// The refusal is broadcast inside Activate, so both blocks are here without pumping. Exactly
	// two also shows that a refused action sends no progress of its own.
	ASSERT_EQ(Reader->Blocks.Num(), 2);
	// A reference into the array, as is Refusal below: blocks added by the finished job may move
	// the storage, so both are read to the end before that job is activated.
	const FSeenBlock& Progress = Reader->Blocks[0];
	EXPECT_FALSE(Progress.bSuccess);
	EXPECT_TRUE(Progress.Error.IsEmpty());
	EXPECT_EQ(Progress.NumShapes, 0);
	// Exact equality is sound here because 0.375 is three eighths, which a float holds without
	// rounding.
	EXPECT_EQ(Progress.Fraction, 0.375f);
	EXPECT_EQ(Progress.Stage, FString(TEXT("Preparing collision")));
	const FSeenBlock& Refusal = Reader->Blocks[1];
	EXPECT_FALSE(Refusal.bSuccess);
	EXPECT_FALSE(Refusal.Error.IsEmpty());
	EXPECT_EQ(Refusal.Error, Refused->GetResult().Error);
	// A refusal also ends at a full fraction, so the fraction alone does not tell success from
	// failure.
	EXPECT_EQ(Refusal.Fraction, 1.0f);
	EXPECT_EQ(Refusal.Stage, FString(TEXT("Failed")));

	Finished->Activate();
	ASSERT_TRUE(PumpUntil([&]
		{ return Finished->IsComplete(); }));
	ASSERT_TRUE(Finished->WasSuccessful());
	// Taken from the end and not by index, since the job may report any number of progress steps
	// before it completes.
	const FSeenBlock& Completion = Reader->Blocks.Last();
	EXPECT_TRUE(Completion.bSuccess);
	EXPECT_TRUE(Completion.Error.IsEmpty());
	EXPECT_EQ(Completion.NumShapes, Finished->GetResult().Shapes.Num());
	// Without this, an empty result on both sides would satisfy the comparison above.
	EXPECT_GT(Completion.NumShapes, 0);
	EXPECT_EQ(Completion.Fraction, 1.0f);
	EXPECT_EQ(Completion.Stage, FString(TEXT("Complete")));
}
