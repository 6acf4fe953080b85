/*
 * Checks how decomposition backends are found, listed, replaced and removed in the one registry
 * that the whole process shares. The tests put scripted backends next to the built-in ones and
 * compare the lists and pointers that come back. Since the registry outlives each test, whatever a
 * test adds or replaces must be undone before it ends, by a scoped helper or by hand. The last
 * test needs a process in which the registry has not been used, so it does its work in a child and
 * reports through the exit code.
 */
#include "Decomposition/ZMBackendRegistry.h"
#include "ZMPipelineTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <vector>

using ZMPipelineTestKit::FScopedBackend;
using ZMPipelineTestKit::FScriptedBackend;

namespace
{
	using FBackendPtr = TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe>;

	TArray<FName> Names(std::initializer_list<const TCHAR*> Ids)
	{
		TArray<FName> Result;
		for (const TCHAR* Id : Ids)
		{
			Result.Add(FName(Id));
		}
		return Result;
	}

	/** The built-in backends, in lexical order; every one is available and runtime-safe. */
	const TCHAR* const BuiltIn[] = {TEXT("CoACD"), TEXT("Native"), TEXT("PrimitiveFirst"), TEXT("Primitives")};
}

TEST(ZMBackendRegistry, CoACDIsRegisteredWithItsDisplayText)
{
	const FBackendPtr Backend = FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")));
	ASSERT_TRUE(Backend);
	EXPECT_EQ(Backend->GetId(), FName(TEXT("CoACD")));
	EXPECT_STREQ(*Backend->GetId().ToString(), "CoACD");
	EXPECT_TRUE(Backend->IsAvailable());
	EXPECT_TRUE(Backend->IsRuntimeSafe());
	const FText Name = Backend->GetDisplayName();
	EXPECT_STREQ(*Name.ToString(), "CoACD");
	// Namespace and key identify the text for localization, so changing either would detach
	// existing translations even if the displayed string stayed the same.
	EXPECT_EQ(FTextInspector::GetNamespace(Name).GetValue(), FString(TEXT("Zemlo")));
	EXPECT_EQ(FTextInspector::GetKey(Name).GetValue(), FString(TEXT("CoACD")));
}

TEST(ZMBackendRegistry, FindIgnoresCaseAndMissesUnknownIds)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	EXPECT_EQ(Registry.Find(FName(TEXT("coacd"))), Registry.Find(FName(TEXT("CoACD"))));
	EXPECT_FALSE(Registry.Find(FName(TEXT("Vantok"))));
	// The empty name must miss like any unknown one, not fall back to a default backend.
	EXPECT_FALSE(Registry.Find(NAME_None));
}

TEST(ZMBackendRegistry, IdsAreSortedLexicallyAndFilteredByFlags)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	const TArray<FName> BuiltInIds = Names({BuiltIn[0], BuiltIn[1], BuiltIn[2], BuiltIn[3]});
	// True asks for runtime-safe backends only, false for the editor-only ones as well. The
	// built-in ones are all runtime-safe, so both lists are equal until a test adds others.
	EXPECT_EQ(Registry.GetBackendIds(true), BuiltInIds);
	EXPECT_EQ(Registry.GetBackendIds(false), BuiltInIds);
	{
		// Lower-case initials sort among the built-in ids only in the engine's case-blind lexical order.
		const FScopedBackend EditorOnly(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("bTestEditorOnly")), true, false));
		// Its name would sort first, yet it must be absent from both lists: an unavailable backend
		// is left out whichever filter is used.
		const FScopedBackend Unavailable(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("AATestUnavailable")), false, true));
		const FScopedBackend Runtime(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("mTestRuntime")), true, true));
		// Byte order would put "mTestRuntime" after "Primitives", because lower-case letters
		// follow upper-case ones there.
		EXPECT_EQ(Registry.GetBackendIds(true), Names({TEXT("CoACD"), TEXT("mTestRuntime"), TEXT("Native"), TEXT("PrimitiveFirst"), TEXT("Primitives")}));
		EXPECT_EQ(Registry.GetBackendIds(false),
			Names({TEXT("bTestEditorOnly"), TEXT("CoACD"), TEXT("mTestRuntime"), TEXT("Native"), TEXT("PrimitiveFirst"), TEXT("Primitives")}));
	}
	// The scoped backends are gone with the block above, so their ids must miss again.
	EXPECT_FALSE(Registry.Find(FName(TEXT("mTestRuntime"))));
	EXPECT_FALSE(Registry.Find(FName(TEXT("AATestUnavailable"))));
	EXPECT_EQ(Registry.GetBackendIds(false), BuiltInIds);
}

TEST(ZMBackendRegistry, ReplacementKeepsAHeldBackendAlive)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	const FName Id(TEXT("TestReplaced"));
	TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> First = MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(Id);
	Registry.Register(First);
	// Held is a second owner besides the test, as a running caller would be; with the registry's
	// own reference the first backend has three.
	FBackendPtr Held = Registry.Find(Id);
	EXPECT_EQ(Held.Get(), &First.Get());

	// The id differs only in letter case. Names compare without case, so this must replace the
	// first backend instead of adding a second entry.
	TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Second = MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("testREPLACED")));
	Registry.Register(Second);
	EXPECT_EQ(Registry.Find(Id).Get(), &Second.Get());
	// The registry let go of the first; the test and Held still own it.
	EXPECT_EQ(First.GetSharedReferenceCount(), 2);
	EXPECT_EQ(Held.Get(), &First.Get());
	int32 Count = 0;
	for (const FName& Listed : Registry.GetBackendIds(false))
	{
		Count += Listed == Id ? 1 : 0;
	}
	// The replaced id must be listed once, not once per registration.
	EXPECT_EQ(Count, 1);
	Registry.Unregister(Id);
	EXPECT_FALSE(Registry.Find(Id));
	EXPECT_EQ(Second.GetSharedReferenceCount(), 1) << "the registry let go of the second as well";
}

TEST(ZMBackendRegistry, ReplacingCoACDAndRestoringIt)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	// This reference keeps the real backend alive while the scripted one has its place.
	const FBackendPtr Original = Registry.Find(FName(TEXT("CoACD")));
	ASSERT_TRUE(Original);
	Registry.Register(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("CoACD"))));
	EXPECT_NE(Registry.Find(FName(TEXT("CoACD"))), Original);
	// Later tests in this process need the real backend back. The expectation above does not stop
	// the test when it fails, so this line is still reached.
	Registry.Register(Original.ToSharedRef());
	EXPECT_EQ(Registry.Find(FName(TEXT("CoACD"))), Original);
}

TEST(ZMBackendRegistry, LockIsRecursiveForCallsFromInsideABackend)
{
	// A backend whose availability query reaches the registry again, as a composite backend may.
	class FReentrantBackend : public FScriptedBackend
	{
	public:
		using FScriptedBackend::FScriptedBackend;
		// Listing the ids has to ask for availability, and this answer calls Find during that
		// listing. With a lock that one thread cannot take twice, the test would hang here.
		virtual bool IsAvailable() const override { return FZMBackendRegistry::Get().Find(FName(TEXT("CoACD"))).IsValid(); }
	};
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	const FScopedBackend Reentrant(MakeShared<FReentrantBackend, ESPMode::ThreadSafe>(FName(TEXT("TestReentrant"))));
	EXPECT_TRUE(Registry.GetBackendIds(true).Contains(FName(TEXT("TestReentrant"))));
}

// The first use must happen in a fresh process, so the check runs in a re-executed child.
TEST(ZMBackendRegistryDeathTest, ConcurrentFirstUseCreatesOneRegistry)
{
	// This style starts the test binary anew for the child, instead of continuing in a copy of a
	// process that may have used the registry already.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			// Nothing has made the registry yet: the threads below make the first use.
			if (FZMBackendRegistry::GetRegistrationCount() != 0)
			{
				// A code of its own separates a registry used too early from a failed comparison,
				// which exits with 1.
				std::exit(2);
			}
			constexpr int32 ThreadCount = 8;
			std::atomic<int32> Ready{0};
			std::vector<FZMBackendRegistry*> Seen(ThreadCount, nullptr);
			std::vector<IZMDecompositionBackend*> Found(ThreadCount, nullptr);
			std::vector<std::thread> Threads;
			for (int32 Index = 0; Index < ThreadCount; ++Index)
			{
				// Index is captured by value, because the loop changes it while the threads run.
				Threads.emplace_back([&, Index]
					{
					Ready.fetch_add(1);
					// Each thread spins until all eight have arrived, so that their first calls to
					// Get come as close together as possible.
					while (Ready.load() < ThreadCount)
					{
					}
					// Each thread writes only its own slot, so the vectors need no lock.
					Seen[Index] = &FZMBackendRegistry::Get();
					Found[Index] = Seen[Index]->Find(FName(TEXT("CoACD"))).Get(); });
			}
			for (std::thread& Thread : Threads)
			{
				// Joining makes the threads' writes visible here, so the slots may be read only
				// after this loop.
				Thread.join();
			}
			bool bSame = Found[0] != nullptr && FZMBackendRegistry::Get().Find(FName(TEXT("CoACD"))).Get() == Found[0];
			for (int32 Index = 1; Index < ThreadCount; ++Index)
			{
				// One differing registry or backend pointer is enough to turn the result false for
				// good.
				bSame = bSame && Seen[Index] == Seen[0] && Found[Index] == Found[0];
			}
			// One registration per built-in backend: a second registry, or a backend registered twice, would add more.
			const int32 Registrations = FZMBackendRegistry::GetRegistrationCount();
			std::exit(bSame && Registrations == static_cast<int32>(UE_ARRAY_COUNT(BuiltIn)) ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "");
}
