/*
 * Checks object creation, garbage collection and reflection with small classes and an enum
 * registered here. The registration objects sit at namespace scope and are built before the tests
 * run, so the tests can look the types up by template argument or by path. Nodes report their
 * references to the collector and raise GDestroyed when destroyed, which lets a test count what a
 * collection removed. The counter and the object system are shared between tests, so a test that
 * counts resets the counter first, and tests that create nodes collect them before they end.
 */
#include "UObject/GCObject.h"
#include "UObject/Object.h"
#include "UObject/ReflectionRegistry.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/WeakObjectPtr.h"

#include <gtest/gtest.h>

namespace
{
	// Counts BeginDestroy calls on nodes and leaves alike, so an expected total holds only from
	// the last reset to zero.
	int32 GDestroyed = 0;

	class UTestNode : public UObject
	{
	public:
		UTestNode* Next = nullptr;
		TArray<UTestNode*> Children;
		int32 Value = 0;

		// The collector may write to what it is handed: an entry that pointed to a marked object
		// reads as null after a collection. Children is not registered as a property below, so it
		// has to be reported here for the array to keep its nodes alive.
		void AddReferencedObjects(FReferenceCollector& Collector) override
		{
			Collector.AddReferencedObject(Next);
			Collector.AddReferencedObjects(Children);
		}
		void BeginDestroy() override { ++GDestroyed; }

		static int32 Twice(int32 Input) { return Input * 2; }
	};

	class UTestLeaf : public UTestNode
	{
	};

	// Holds a node from outside the object graph. It is no UObject itself, yet the node in Held
	// survives for as long as the holder reports it.
	class FTestHolder : public FGCObject
	{
	public:
		UTestNode* Held = nullptr;
		void AddReferencedObjects(FReferenceCollector& Collector) override { Collector.AddReferencedObject(Held); }
	};

	const FRegisterClass GRegisterNode = FRegisterClass::Make<UTestNode, UObject>(TEXT("/Script/CoreUObjectTests"), TEXT("TestNode"),
		[](TClassBuilder<UTestNode>& B)
		{
			B.Property(TEXT("Next"), &UTestNode::Next, CPF_None);
			B.Property(TEXT("Value"), &UTestNode::Value, CPF_Edit | CPF_BlueprintVisible);
			// The return value counts as a parameter too, hence the NumParms of 2 checked below.
			B.Function(TEXT("Twice"), FUNC_Static | FUNC_BlueprintCallable | FUNC_BlueprintPure).Param<int32>(TEXT("Input")).Return<int32>();
		});
	// Registers no members of its own, so what a lookup on the leaf finds must come from its
	// parent.
	const FRegisterClass GRegisterLeaf =
		FRegisterClass::Make<UTestLeaf, UTestNode>(TEXT("/Script/CoreUObjectTests"), TEXT("TestLeaf"), [](TClassBuilder<UTestLeaf>&) {});

	enum class ETestMode : uint8
	{
		Off,
		// The gap makes value and index differ: On has value 4 but index 1, so a lookup that mixed
		// the two up would fail its check.
		On = 4,
	};
	const FRegisterEnum GRegisterMode =
		FRegisterEnum::Make<ETestMode>(TEXT("/Script/CoreUObjectTests"), TEXT("ETestMode"), UEnum::ECppForm::EnumClass, {{TEXT("Off"), ETestMode::Off}, {TEXT("On"), ETestMode::On}});
}

TEST(CoreUObject, NewObjectSetsOuterNameAndValidity)
{
	UTestNode* Outer = NewObject<UTestNode>();
	UTestNode* Inner = NewObject<UTestNode>(Outer, FName(TEXT("Inner")));
	EXPECT_EQ(Inner->GetOuter(), Outer);
	EXPECT_EQ(Inner->GetFName(), FName(TEXT("Inner")));
	EXPECT_EQ(Inner->GetTypedOuter<UTestNode>(), Outer);
	EXPECT_TRUE(Outer->GetName().StartsWith(TEXT("TestNode_")));
	EXPECT_EQ(Inner->GetClass(), StaticClass<UTestNode>());
	EXPECT_TRUE(IsValid(Inner));
	EXPECT_FALSE(IsValid(nullptr));
	// Marking takes effect at once, without a collection, and can still be undone.
	Inner->MarkAsGarbage();
	EXPECT_FALSE(IsValid(Inner));
	Inner->ClearGarbage();
	EXPECT_TRUE(IsValid(Inner));
	EXPECT_EQ(Cast<UTestLeaf>(Outer), nullptr);
	UObject* Leaf = NewObject<UTestLeaf>();
	EXPECT_NE(Cast<UTestNode>(Leaf), nullptr);
	// Leftover nodes would be destroyed in a later test's collection and spoil its count.
	CollectGarbage();
}

TEST(CoreUObject, CollectorFollowsRootsReferencesAndOuters)
{
	GDestroyed = 0;
	UTestNode* Root = NewObject<UTestNode>();
	Root->AddToRoot();
	UTestNode* Child = NewObject<UTestNode>();
	UTestNode* GrandChild = NewObject<UTestNode>();
	UTestNode* OuterOfChild = NewObject<UTestNode>();
	UTestNode* Stray = NewObject<UTestNode>();
	// Builds the chain Root, Child, GrandChild, Inner, OuterOfChild. Only Root is rooted, and
	// nothing refers to Stray.
	Root->Children.Add(Child);
	Child->Next = GrandChild;
	UTestNode* Inner = NewObject<UTestNode>(OuterOfChild);
	GrandChild->Next = Inner; // Inner keeps its outer alive
	TWeakObjectPtr<UTestNode> WeakStray = Stray;
	TWeakObjectPtr<UTestNode> WeakInner = Inner;

	CollectGarbage();
	// Of the six nodes only Stray goes. OuterOfChild is the outer of Inner, not of Child, and
	// survives through Inner.
	EXPECT_EQ(GDestroyed, 1);
	EXPECT_FALSE(WeakStray.IsValid());
	EXPECT_TRUE(WeakStray.IsStale());
	EXPECT_EQ(WeakInner.Get(), Inner);
	EXPECT_TRUE(IsValid(OuterOfChild));

	// A reference to garbage is cleared and the garbage collected.
	Child->MarkAsGarbage();
	CollectGarbage();
	EXPECT_TRUE(Root->Children[0] == nullptr);
	EXPECT_EQ(GDestroyed, 5) << "the child, what only it reached, and the inner's outer go";
	EXPECT_FALSE(WeakInner.IsValid());

	// The root set was all that still held Root, so the sixth and last node goes.
	Root->RemoveFromRoot();
	CollectGarbage();
	EXPECT_EQ(GDestroyed, 6);
}

TEST(CoreUObject, StrongPointersAndReferencersKeepObjectsAlive)
{
	GDestroyed = 0;
	TStrongObjectPtr<UTestNode> Strong(NewObject<UTestNode>());
	FTestHolder Holder;
	Holder.Held = NewObject<UTestNode>();
	UTestNode* Garbage = NewObject<UTestNode>();
	Garbage->MarkAsGarbage();
	TWeakObjectPtr<UTestNode> WeakGarbage = Garbage;
	EXPECT_EQ(WeakGarbage.Get(), nullptr) << "a weak pointer does not hand out garbage";
	// The object is marked but still exists, so the pointer is withheld by default and handed out
	// when true is passed.
	EXPECT_EQ(WeakGarbage.Get(true), Garbage);

	CollectGarbage();
	EXPECT_EQ(GDestroyed, 1);
	EXPECT_TRUE(IsValid(Strong.Get()));
	EXPECT_TRUE(IsValid(Holder.Held));
	// Letting go of both nodes takes the count from 1 to 3.
	Strong.Reset();
	Holder.Held = nullptr;
	CollectGarbage();
	EXPECT_EQ(GDestroyed, 3);

	// Objects not made by NewObject are never collected.
	UTestNode OnStack;
	CollectGarbage();
	EXPECT_TRUE(IsValid(&OnStack));
}

TEST(CoreUObject, ReflectedClassesFunctionsAndEnums)
{
	const UClass* Node = StaticClass<UTestNode>();
	const UClass* Leaf = FindObject<UClass>(nullptr, TEXT("/Script/CoreUObjectTests.TestLeaf"));
	ASSERT_NE(Node, nullptr);
	ASSERT_NE(Leaf, nullptr);
	EXPECT_EQ(Leaf->GetSuperClass(), Node);
	EXPECT_TRUE(Leaf->IsChildOf(StaticClass<UObject>()));
	EXPECT_EQ(Node->GetCPPName(), TEXT("UTestNode"));
	EXPECT_EQ(Node->GetPathName(), TEXT("/Script/CoreUObjectTests.TestNode"));

	const FProperty* Next = Node->FindPropertyByName(FName(TEXT("Next")));
	ASSERT_NE(Next, nullptr);
	EXPECT_EQ(Next->GetClassName(), FName(TEXT("ObjectProperty")));
	EXPECT_EQ(Next->GetPropertyClass(), Node);
	EXPECT_NE(Leaf->FindPropertyByName(FName(TEXT("Value"))), nullptr) << "inherited properties are found";

	const UFunction* Twice = Leaf->FindFunctionByName(FName(TEXT("Twice")));
	ASSERT_NE(Twice, nullptr);
	EXPECT_TRUE(Twice->HasAllFunctionFlags(FUNC_Static | FUNC_BlueprintPure));
	ASSERT_EQ(Twice->NumParms(), 2);
	EXPECT_EQ(Twice->GetProperties()[0]->GetName(), TEXT("Input"));
	ASSERT_NE(Twice->GetReturnProperty(), nullptr);
	EXPECT_EQ(Twice->GetReturnProperty()->GetClassName(), FName(TEXT("IntProperty")));

	// A bare name with a null outer is enough to find the enum, while a full path must name the
	// right package, as the last check shows.
	const UEnum* Mode = FindObject<UEnum>(nullptr, TEXT("ETestMode"));
	ASSERT_EQ(Mode, StaticEnum<ETestMode>());
	// Lookup by value gives the qualified name, lookup by index the short one, and lookup by name
	// accepts the short form.
	EXPECT_EQ(Mode->GetNameByValue(4), FName(TEXT("ETestMode::On")));
	EXPECT_EQ(Mode->GetNameStringByIndex(1), TEXT("On"));
	EXPECT_EQ(Mode->GetValueByName(FName(TEXT("On"))), 4);
	EXPECT_EQ(Mode->GetIndexByName(FName(TEXT("Missing"))), INDEX_NONE);
	EXPECT_EQ(FindObject<UEnum>(nullptr, TEXT("/Script/Elsewhere.ETestMode")), nullptr);
}

TEST(CoreUObject, NullOuterMeansTheTransientPackageAndPathsFollowTheOuterChain)
{
	UTestNode* Top = NewObject<UTestNode>(nullptr, FName(TEXT("Top")));
	EXPECT_EQ(Top->GetOuter(), GetTransientPackage());
	EXPECT_EQ(GetTransientPackage()->GetOuter(), nullptr);
	UTestNode* Middle = NewObject<UTestNode>(Top, FName(TEXT("Middle")));
	UTestNode* Bottom = NewObject<UTestNode>(Middle, FName(TEXT("Bottom")));
	EXPECT_EQ(Top->GetPathName(), FString(TEXT("/Engine/Transient.Top")));
	// The separator depends on depth: a dot after the package, a colon after the top object and
	// dots from there on.
	EXPECT_EQ(Middle->GetPathName(), FString(TEXT("/Engine/Transient.Top:Middle")));
	EXPECT_EQ(Bottom->GetPathName(), FString(TEXT("/Engine/Transient.Top:Middle.Bottom")));
	// With a stop object given, the path starts just below it.
	EXPECT_EQ(Bottom->GetPathName(Top), FString(TEXT("Middle.Bottom")));
	EXPECT_EQ(Bottom->GetOutermost(), GetTransientPackage());
	CollectGarbage();
}

TEST(CoreUObject, ClassDefaultObjectIsMadeOnceFlaggedAndRooted)
{
	UTestLeaf* Default = GetMutableDefault<UTestLeaf>();
	EXPECT_EQ(Default, GetMutableDefault<UTestLeaf>());
	EXPECT_NE(static_cast<UTestNode*>(Default), GetMutableDefault<UTestNode>());
	EXPECT_TRUE(Default->HasAnyFlags(RF_ClassDefaultObject));
	EXPECT_TRUE(Default->IsTemplate());
	EXPECT_TRUE(Default->IsRooted());
	EXPECT_EQ(Default->GetName(), FString(TEXT("Default__TestLeaf")));
	// Nothing in this test reports the default object to the collector; being rooted is what keeps
	// it in place.
	CollectGarbage();
	EXPECT_EQ(GetMutableDefault<UTestLeaf>(), Default);
	UTestLeaf* Instance = NewObject<UTestLeaf>();
	EXPECT_FALSE(Instance->IsTemplate());
	CollectGarbage();
}

TEST(CoreUObject, IsAByReflectedClassFollowsTheActualClass)
{
	// The pointer has the parent type, so the checks pass only if IsA looks at the object's own
	// class.
	UTestNode* AsNode = NewObject<UTestLeaf>();
	EXPECT_TRUE(AsNode->IsA(StaticClass<UTestLeaf>()));
	EXPECT_TRUE(AsNode->IsA(StaticClass<UTestNode>()));
	EXPECT_TRUE(AsNode->IsA(StaticClass<UObject>()));
	UTestNode* Plain = NewObject<UTestNode>();
	EXPECT_FALSE(Plain->IsA(StaticClass<UTestLeaf>()));
	EXPECT_FALSE(Plain->IsA(nullptr));
	EXPECT_EQ(Cast<UTestLeaf>(static_cast<UObject*>(AsNode)), AsNode);
	CollectGarbage();
}
