#include "Decomposition/ZMBackendRegistry.h"
#include "ZMPipelineTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using ZMPipelineTestKit::FScriptedBackend;

namespace
{
	using FBackendPtr = TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe>;

	TArray<FName> BuiltInIds()
	{
		// The built-in backends in lexical order; the list grows as backends are added.
		TArray<FName> Ids;
		for (const TCHAR* Id : {TEXT("CoACD"), TEXT("Native"), TEXT("PrimitiveFirst"), TEXT("Primitives")})
		{
			if (FZMBackendRegistry::Get().Find(FName(Id)))
			{
				Ids.Add(FName(Id));
			}
		}
		return Ids;
	}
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
	EXPECT_EQ(FTextInspector::GetNamespace(Name).GetValue(), FString(TEXT("Zemlo")));
	EXPECT_EQ(FTextInspector::GetKey(Name).GetValue(), FString(TEXT("CoACD")));
}

TEST(ZMBackendRegistry, FindIgnoresCaseAndMissesUnknownIds)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	EXPECT_EQ(Registry.Find(FName(TEXT("coacd"))), Registry.Find(FName(TEXT("CoACD"))));
	EXPECT_FALSE(Registry.Find(FName(TEXT("Vantok"))));
	EXPECT_FALSE(Registry.Find(NAME_None));
}

TEST(ZMBackendRegistry, IdsAreSortedLexicallyAndFilteredByFlags)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	EXPECT_EQ(Registry.GetBackendIds(true), BuiltInIds());
	EXPECT_EQ(Registry.GetBackendIds(false), BuiltInIds());

	// Ids chosen to sort between and around the built-in ones.
	Registry.Register(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("ZZTestEditorOnly")), true, false));
	Registry.Register(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("AATestUnavailable")), false, true));
	Registry.Register(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("MTestRuntime")), true, true));

	TArray<FName> Runtime = Registry.GetBackendIds(true);
	TArray<FName> All = Registry.GetBackendIds(false);
	EXPECT_FALSE(Runtime.Contains(FName(TEXT("ZZTestEditorOnly"))));
	EXPECT_TRUE(All.Contains(FName(TEXT("ZZTestEditorOnly"))));
	EXPECT_FALSE(All.Contains(FName(TEXT("AATestUnavailable"))));
	EXPECT_TRUE(Runtime.Contains(FName(TEXT("MTestRuntime"))));
	for (const TArray<FName>* Ids : {&Runtime, &All})
	{
		for (int32 Index = 1; Index < Ids->Num(); ++Index)
		{
			EXPECT_TRUE((*Ids)[Index - 1].LexicalLess((*Ids)[Index])) << *(*Ids)[Index - 1].ToString() << " before " << *(*Ids)[Index].ToString();
		}
	}
}

TEST(ZMBackendRegistry, ReplacementKeepsAHeldBackendAlive)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	const FName Id(TEXT("TestReplaced"));
	TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> First = MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(Id);
	Registry.Register(First);
	FBackendPtr Held = Registry.Find(Id);
	EXPECT_EQ(Held.Get(), &First.Get());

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
	EXPECT_EQ(Count, 1);
}

TEST(ZMBackendRegistry, ReplacingCoACDAndRestoringIt)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	const FBackendPtr Original = Registry.Find(FName(TEXT("CoACD")));
	ASSERT_TRUE(Original);
	Registry.Register(MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(FName(TEXT("CoACD"))));
	EXPECT_NE(Registry.Find(FName(TEXT("CoACD"))), Original);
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
		virtual bool IsAvailable() const override { return FZMBackendRegistry::Get().Find(FName(TEXT("CoACD"))).IsValid(); }
	};
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	Registry.Register(MakeShared<FReentrantBackend, ESPMode::ThreadSafe>(FName(TEXT("TestReentrant"))));
	EXPECT_TRUE(Registry.GetBackendIds(true).Contains(FName(TEXT("TestReentrant"))));
}

// The first use must happen in a fresh process, so the check runs in a re-executed child.
TEST(ZMBackendRegistryDeathTest, ConcurrentFirstUseCreatesOneRegistry)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			constexpr int32 ThreadCount = 8;
			std::atomic<int32> Ready{0};
			std::vector<FZMBackendRegistry*> Seen(ThreadCount, nullptr);
			std::vector<IZMDecompositionBackend*> Found(ThreadCount, nullptr);
			std::vector<std::thread> Threads;
			for (int32 Index = 0; Index < ThreadCount; ++Index)
			{
				Threads.emplace_back([&, Index] {
					Ready.fetch_add(1);
					while (Ready.load() < ThreadCount)
					{
					}
					Seen[Index] = &FZMBackendRegistry::Get();
					Found[Index] = Seen[Index]->Find(FName(TEXT("CoACD"))).Get();
				});
			}
			for (std::thread& Thread : Threads)
			{
				Thread.join();
			}
			bool bSame = Found[0] != nullptr;
			for (int32 Index = 1; Index < ThreadCount; ++Index)
			{
				bSame = bSame && Seen[Index] == Seen[0] && Found[Index] == Found[0];
			}
			const TArray<FName> Ids = FZMBackendRegistry::Get().GetBackendIds(false);
			// One entry per built-in backend: each registered once.
			bSame = bSame && Ids.Num() == BuiltInIds().Num() && Ids.Contains(FName(TEXT("CoACD")));
			std::exit(bSame ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "");
}
