/*
 * Checks that the module is registered by linking alone and that it can be loaded and unloaded by
 * name.
 */
#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>

TEST(ZemloCoACDModule, RegistersStaticallyAndLoadsWithoutWork)
{
	FModuleManager& Manager = FModuleManager::Get();
	const TArray<FName> Names = Manager.GetRegisteredModuleNames();
	bool bFound = false;
	for (const FName& Name : Names)
	{
		bFound = bFound || Name == FName(TEXT("ZemloCoACD"));
	}
	// Stops before LoadModule when the name was not registered.
	ASSERT_TRUE(bFound);

	IModuleInterface* Module = Manager.LoadModule(FName(TEXT("ZemloCoACD")));
	// Must be an assertion that ends the test, as Module is dereferenced below.
	ASSERT_NE(Module, nullptr);
	EXPECT_TRUE(Manager.IsModuleLoaded(FName(TEXT("ZemloCoACD"))));
	EXPECT_FALSE(Module->IsGameModule());
	EXPECT_TRUE(Manager.UnloadModule(FName(TEXT("ZemloCoACD"))));
	EXPECT_FALSE(Manager.IsModuleLoaded(FName(TEXT("ZemloCoACD"))));
}
