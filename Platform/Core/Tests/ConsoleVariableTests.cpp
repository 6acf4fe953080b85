/*
 * Checks registration, lookup and value changes of console variables through the global manager.
 * One static variable with the value 3 is shared by the first two tests, and the third creates its
 * own in local scopes to observe registration and removal. Names are looked up in varying case
 * throughout.
 */
#include "CoreMinimal.h"
#include "HAL/IConsoleManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	// Registered by static initialisation, as the engine's console variables are.
	TAutoConsoleVariable<int32> CVarTestStatic(TEXT("test.Core.StaticVariable"), 3, TEXT("A variable the console tests read."));
}

TEST(CoreConsoleVariables, StaticVariableIsFoundWithoutCaseAndKeepsItsHelp)
{
	IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(TEXT("TEST.core.staticvariable"));
	ASSERT_NE(Variable, nullptr);
	// The manager hands out the registered object itself, not a copy, so a change made through
	// either is seen by both.
	EXPECT_EQ(Variable, CVarTestStatic.AsVariable());
	EXPECT_STREQ(Variable->GetHelp(), "A variable the console tests read.");
	EXPECT_EQ(Variable->GetInt(), 3);
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.Missing")), nullptr);
}

TEST(CoreConsoleVariables, SetByNameIsSeenOnEveryThread)
{
	IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.StaticVariable"));
	Variable->Set(TEXT("17"));
	EXPECT_EQ(CVarTestStatic.GetValueOnAnyThread(), 17);
	int32 Seen = 0;
	// The thread is joined at once, so Seen and the new value can be read afterwards without a
	// race. It must see 17 and leave -4 behind.
	std::thread([&Seen]
		{
		Seen = CVarTestStatic.GetValueOnAnyThread();
		IConsoleManager::Get().FindConsoleVariable(TEXT("test.core.staticVARIABLE"))->Set(-4); })
		.join();
	EXPECT_EQ(Seen, 17);
	EXPECT_EQ(CVarTestStatic.GetValueOnAnyThread(), -4);
	EXPECT_STREQ(*Variable->GetString(), "-4");
	// Text that is not a number sets the integer to 0 instead of keeping -4.
	Variable->Set(TEXT("not a number"));
	EXPECT_EQ(Variable->GetInt(), 0);
	// Puts back the starting value, which the test above expects whatever order the tests run in.
	Variable->Set(3);
}

TEST(CoreConsoleVariables, DestroyedVariableIsUnregisteredAndANameIsRegisteredOnce)
{
	{
		TAutoConsoleVariable<int32> Scoped(TEXT("test.Core.Scoped"), 9, TEXT("Scoped."));
		// The name is already taken, case aside, so this object attaches to the existing variable:
		// it reads 9, and its own default of 1 is ignored.
		TAutoConsoleVariable<int32> Again(TEXT("TEST.Core.Scoped"), 1, TEXT("Ignored."));
		EXPECT_EQ(Again.AsVariable(), Scoped.AsVariable());
		EXPECT_EQ(Again.GetValueOnAnyThread(), 9);
		EXPECT_NE(IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.Scoped")), nullptr);
		// Unregistering happens while both objects are alive, so their destructors later run with
		// the name already gone.
		IConsoleManager::Get().UnregisterConsoleObject(Again.AsVariable());
		EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.Scoped")), nullptr);
	}
	{
		// Registers the freed name again and drops it at the closing brace; the lookup below must
		// then find nothing.
		TAutoConsoleVariable<int32> Scoped(TEXT("test.Core.Scoped"), 9, TEXT("Scoped."));
	}
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.Scoped")), nullptr);
}
