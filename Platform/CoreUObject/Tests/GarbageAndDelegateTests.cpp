/*
 * Tests garbage collection and dynamic multicast delegates with small reflected classes,
 * registered by namespace-scope objects. The collection tests build references, call
 * CollectGarbage and check which pointers survive, are cleared or go stale. The delegate tests
 * bind listeners that append a line per call to a log array owned by the test, then compare the
 * log with the expected calls in order. Listeners are held by TStrongObjectPtr unless their death
 * is the point.
 */
#include "UObject/Object.h"
#include "UObject/ReflectionRegistry.h"
#include "UObject/ScriptDelegates.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/WeakObjectPtr.h"

#include <gtest/gtest.h>

namespace
{
	class UListener;
	// The parameter block stores decayed types, here an int32 and an FString, so the text is
	// copied although the signature takes a reference.
	DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FTestEvent, int32, Code, const FString&, Text);

	/** Records its calls; can act on an event while handling it. */
	class UListener : public UObject
	{
	public:
		// Not owned: the array must outlive every call to the listener. Null turns recording off.
		TArray<FString>* Log = nullptr;
		TFunction<void(UListener*)> OnHandle;
		FString Tag;

		void Handle(int32 Code, const FString& Text)
		{
			if (Log)
			{
				Log->Add(FString::Printf(TEXT("%s:%d:%s"), *Tag, Code, *Text));
			}
			// Runs after the log line is written, so calls made by a nested broadcast appear after
			// this one.
			if (OnHandle)
			{
				OnHandle(this);
			}
		}
		void Other(int32 Code, const FString& Text)
		{
			if (Log)
			{
				Log->Add(FString::Printf(TEXT("%s-other:%d"), *Tag, Code));
			}
		}
		// Left out of the registration below, so binding it must be refused.
		void NotReflected(int32, const FString&) {}
		void WithoutEntry(int32, const FString&) {}
	};

	/** Holds references only through reflected members. */
	class UHolder : public UObject
	{
	public:
		UObject* Target = nullptr;
		TObjectPtr<UObject> Pointer;
		TArray<UObject*> List;
		TWeakObjectPtr<UObject> Weak;
	};

	/** Observes weak pointers to itself while being destroyed. */
	class UDestroyWatcher : public UObject
	{
	public:
		// Static because the test reads it after the watcher itself has been destroyed.
		static inline bool bWeakResolvedInBeginDestroy = false;
		static inline int32 BeginDestroyCalls = 0;
		TWeakObjectPtr<UDestroyWatcher> Self;

		void BeginDestroy() override
		{
			++BeginDestroyCalls;
			// Garbage is accepted here, so the result tells only whether the slot still resolves;
			// it is read before the base class does its part.
			bWeakResolvedInBeginDestroy = Self.Get(true) == this;
			UObject::BeginDestroy();
		}
	};

	const FRegisterClass GRegisterListener = FRegisterClass::Make<UListener, UObject>(TEXT("/Script/CoreUObjectTests"), TEXT("Listener"),
		[](TClassBuilder<UListener>& B)
		{
			// The registered name must equal what the binding macros cut from the written
			// expression: "&UListener::Handle" becomes "Handle".
			B.Function(TEXT("Handle"), FUNC_Native | FUNC_Public).Native<&UListener::Handle>({TEXT("Code"), TEXT("Text")});
			B.Function(TEXT("Other"), FUNC_Native | FUNC_Public).Native<&UListener::Other>({TEXT("Code"), TEXT("Text")});
			// Reflected, but with no script entry a broadcast could run.
			B.Function(TEXT("WithoutEntry"), FUNC_Native | FUNC_Public).Param<int32>(TEXT("Code")).Param<const FString&>(TEXT("Text"));
		});
	const FRegisterClass GRegisterHolder = FRegisterClass::Make<UHolder, UObject>(TEXT("/Script/CoreUObjectTests"), TEXT("Holder"),
		[](TClassBuilder<UHolder>& B)
		{
			B.Property(TEXT("Target"), &UHolder::Target, CPF_None);
			B.Property(TEXT("Pointer"), &UHolder::Pointer, CPF_None);
			B.Property(TEXT("List"), &UHolder::List, CPF_None);
			// Registered like the others, so the test shows that reflection does not turn a weak
			// reference into a strong one.
			B.Property(TEXT("Weak"), &UHolder::Weak, CPF_None);
		});
	const FRegisterClass GRegisterWatcher =
		FRegisterClass::Make<UDestroyWatcher, UObject>(TEXT("/Script/CoreUObjectTests"), TEXT("DestroyWatcher"), [](TClassBuilder<UDestroyWatcher>&) {});

	// Returns a bare pointer that nothing keeps alive; wrap it in a TStrongObjectPtr before the
	// next collection if it has to survive.
	UListener* MakeListener(TArray<FString>& Log, const TCHAR* Tag)
	{
		UListener* Listener = NewObject<UListener>();
		Listener->Log = &Log;
		Listener->Tag = Tag;
		return Listener;
	}
}

TEST(CoreUObjectGC, ReflectedReferencesKeepAliveAndAreClearedWhenTheirObjectDies)
{
	// The only root here: the four objects below live or die by how Holder refers to them.
	TStrongObjectPtr<UHolder> Holder(NewObject<UHolder>());
	UObject* Target = NewObject<UObject>();
	UObject* Pointed = NewObject<UObject>();
	UObject* Listed = NewObject<UObject>();
	UObject* WeaklyHeld = NewObject<UObject>();
	Holder->Target = Target;
	Holder->Pointer = Pointed;
	Holder->List.Add(Listed);
	Holder->Weak = WeaklyHeld;
	TWeakObjectPtr<UObject> WatchTarget = Target;

	CollectGarbage();
	EXPECT_EQ(WatchTarget.Get(), Target) << "a reflected pointer keeps its object alive";
	EXPECT_TRUE(Holder->Pointer == Pointed);
	EXPECT_EQ(Holder->List[0], Listed);
	EXPECT_FALSE(Holder->Weak.IsValid()) << "a weak reference keeps nothing alive";

	// Being marked as garbage outweighs being referenced: the next collection destroys both
	// objects and nulls the reflected pointers to them. The array keeps its length, with null in
	// slot 0.
	Target->MarkAsGarbage();
	Listed->MarkAsGarbage();
	CollectGarbage();
	EXPECT_EQ(Holder->Target, nullptr);
	EXPECT_EQ(Holder->List[0], nullptr);
	EXPECT_TRUE(Holder->Pointer == Pointed);
	EXPECT_TRUE(WatchTarget.IsStale());

	// An object the collector does not own is no root, but its reflected references are still cleared.
	UHolder OnStack;
	OnStack.Target = NewObject<UObject>();
	CollectGarbage();
	EXPECT_EQ(OnStack.Target, nullptr);
}

TEST(CoreUObjectGC, BeginDestroyRunsBeforeWeakPointersGoStale)
{
	UDestroyWatcher::BeginDestroyCalls = 0;
	UDestroyWatcher::bWeakResolvedInBeginDestroy = false;
	UDestroyWatcher* Watcher = NewObject<UDestroyWatcher>();
	// A weak reference to itself, so it does not keep the watcher alive; with no strong reference,
	// the first collection destroys it.
	Watcher->Self = Watcher;
	TWeakObjectPtr<UDestroyWatcher> Outside = Watcher;
	CollectGarbage();
	EXPECT_EQ(UDestroyWatcher::BeginDestroyCalls, 1);
	EXPECT_TRUE(UDestroyWatcher::bWeakResolvedInBeginDestroy);
	EXPECT_TRUE(Outside.IsStale());
	// IsStale also holds for mere garbage; null from Get(true) shows that the object is really
	// gone.
	EXPECT_EQ(Outside.Get(true), nullptr);
}

TEST(CoreUObjectDelegates, BindsByObjectAndNameOncePerPair)
{
	TArray<FString> Log;
	TStrongObjectPtr<UListener> A(MakeListener(Log, TEXT("a")));
	TStrongObjectPtr<UListener> B(MakeListener(Log, TEXT("b")));
	FTestEvent Event;
	EXPECT_FALSE(Event.IsBound());
	Event.AddDynamic(A.Get(), &UListener::Handle);
	// This and the AddUniqueDynamic call add nothing, as both stop at the same Contains check:
	// five calls leave three bindings.
	Event.AddDynamic(A.Get(), &UListener::Handle);
	Event.AddUniqueDynamic(A.Get(), &UListener::Handle);
	Event.AddDynamic(A.Get(), &UListener::Other);
	Event.AddDynamic(B.Get(), &UListener::Handle);
	EXPECT_TRUE(Event.IsBound());
	EXPECT_TRUE(Event.IsAlreadyBound(A.Get(), &UListener::Other));

	Event.Broadcast(7, TEXT("x"));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("a:7:x"), TEXT("a-other:7"), TEXT("b:7:x")}));

	Log.Empty();
	// Removes one pair only; A stays bound through Other.
	Event.RemoveDynamic(A.Get(), &UListener::Handle);
	EXPECT_FALSE(Event.IsAlreadyBound(A.Get(), &UListener::Handle));
	Event.Broadcast(8, TEXT("y"));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("a-other:8"), TEXT("b:8:y")}));

	Log.Empty();
	Event.RemoveAll(A.Get());
	Event.Broadcast(9, TEXT("z"));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("b:9:z")}));
	Event.Clear();
	EXPECT_FALSE(Event.IsBound());
}

TEST(CoreUObjectDelegates, RefusesLoudlyWhatIsNotAReflectedFunction)
{
	TArray<FString> Log;
	TStrongObjectPtr<UListener> A(MakeListener(Log, TEXT("a")));
	FTestEvent Event;
	{
		FScopedLogCapture Capture;
		Event.AddDynamic(A.Get(), &UListener::NotReflected);
		EXPECT_TRUE(Capture.Contains(TEXT("NotReflected")));
		// An assertion rather than an expectation, since the next line indexes the first captured
		// line.
		ASSERT_EQ(Capture.GetLines().Num(), 1);
		EXPECT_EQ(Capture.GetLines()[0].Verbosity, ELogVerbosity::Error);
	}
	{
		FScopedLogCapture Capture;
		Event.AddDynamic(A.Get(), &UListener::WithoutEntry);
		EXPECT_TRUE(Capture.Contains(TEXT("no script entry")));
		EXPECT_EQ(Capture.GetLines().Num(), 1);
	}
	{
		FScopedLogCapture Capture;
		// The cast gives the template a typed pointer to deduce UserClass from; a bare nullptr
		// would not compile.
		Event.AddDynamic(static_cast<UListener*>(nullptr), &UListener::Handle);
		EXPECT_EQ(Capture.GetLines().Num(), 1);
	}
	EXPECT_FALSE(Event.IsBound());
	Event.Broadcast(1, TEXT("none"));
	EXPECT_TRUE(Log.IsEmpty());
}

TEST(CoreUObjectDelegates, SkipsDeadObjectsAndNeverKeepsThemAlive)
{
	TArray<FString> Log;
	UListener* Dying = MakeListener(Log, TEXT("dying"));
	TStrongObjectPtr<UListener> Alive(MakeListener(Log, TEXT("alive")));
	TStrongObjectPtr<UListener> Garbage(MakeListener(Log, TEXT("garbage")));
	FTestEvent Event;
	Event.AddDynamic(Dying, &UListener::Handle);
	Event.AddDynamic(Garbage.Get(), &UListener::Handle);
	Event.AddDynamic(Alive.Get(), &UListener::Handle);
	// The strong pointer carries this object through the collection, but the broadcast resolves
	// bindings without garbage and skips it. Its binding stays in the list, because stale entries
	// are dropped only when the object is destroyed.
	Garbage->MarkAsGarbage();

	CollectGarbage();
	Event.Broadcast(1, TEXT("after"));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("alive:1:after")})) << "a binding does not keep its object alive";
	Garbage->ClearGarbage();
}

TEST(CoreUObjectDelegates, HandlersMayBindUnbindAndBroadcastDuringABroadcast)
{
	TArray<FString> Log;
	TStrongObjectPtr<UListener> First(MakeListener(Log, TEXT("first")));
	TStrongObjectPtr<UListener> Second(MakeListener(Log, TEXT("second")));
	TStrongObjectPtr<UListener> Late(MakeListener(Log, TEXT("late")));
	FTestEvent Event;
	int32 Depth = 0;
	First->OnHandle = [&](UListener* Self)
	{
		// Unbinding itself first keeps the nested broadcast from calling this handler again.
		Event.RemoveDynamic(Self, &UListener::Handle);
		Event.RemoveDynamic(Second.Get(), &UListener::Handle);
		Event.AddDynamic(Late.Get(), &UListener::Handle);
		if (Depth++ == 0)
		{
			Event.Broadcast(2, TEXT("nested"));
		}
	};
	Event.AddDynamic(First.Get(), &UListener::Handle);
	Event.AddDynamic(Second.Get(), &UListener::Handle);

	// The outer snapshot is [First, Second]. First unbinds both, binds Late and broadcasts 2,
	// whose snapshot is [Late]. Back in the outer loop, Second's entry is flagged as removed and
	// skipped, and Late is not in that snapshot.
	Event.Broadcast(1, TEXT("outer"));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("first:1:outer"), TEXT("late:2:nested")}))
		<< "the unbound second is skipped by both broadcasts; late joins from the nested one";
	Log.Empty();
	Event.Broadcast(3, TEXT("next"));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("late:3:next")}));

	// Clearing from inside a handler stops the rest of that broadcast.
	Log.Empty();
	Late->OnHandle = [&](UListener*)
	{ Event.Clear(); };
	// Makes a new entry behind Late; the one removed earlier keeps its removed flag for good.
	Event.AddDynamic(Second.Get(), &UListener::Handle);
	// Late runs first and clears the event, which flags Second's entry in the running snapshot
	// too.
	Event.Broadcast(4, TEXT("clear"));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("late:4:clear")}));
	EXPECT_FALSE(Event.IsBound());
}

TEST(CoreUObjectDelegates, EveryHandlerSeesTheSameCopiedArguments)
{
	TArray<FString> Log;
	TStrongObjectPtr<UListener> A(MakeListener(Log, TEXT("a")));
	TStrongObjectPtr<UListener> B(MakeListener(Log, TEXT("b")));
	FTestEvent Event;
	FString Text(TEXT("original"));
	A->OnHandle = [&](UListener*)
	{ Text = TEXT("changed"); };
	Event.AddDynamic(A.Get(), &UListener::Handle);
	Event.AddDynamic(B.Get(), &UListener::Handle);
	// A's handler changes the local Text before B is called, but B reads the block filled at the
	// start.
	Event.Broadcast(5, Text);
	EXPECT_EQ(Log, (TArray<FString>{TEXT("a:5:original"), TEXT("b:5:original")})) << "the block holds a copy of the text";

	// Copying makes new entries. Were they shared, Clear on Event would flag them as removed and
	// Copy would call nobody.
	FTestEvent Copy = Event;
	Event.Clear();
	Log.Empty();
	A->OnHandle = nullptr;
	Copy.Broadcast(6, TEXT("copy"));
	EXPECT_EQ(Log.Num(), 2) << "a copy keeps its own bindings";
}
