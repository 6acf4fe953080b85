#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"
#include "Modules/ModuleManager.h"

/** The module of "ZemloCore": its operations are static functions, so start-up has nothing to do. */
class FZMCoreModule : public IModuleInterface
{
public:
	virtual void StartupModule() override
	{
	}

	/** The shared records' layout is baked into the other modules; it cannot change while they run. */
	virtual bool SupportsDynamicReloading() override
	{
		return false;
	}
};

IMPLEMENT_MODULE(FZMCoreModule, ZemloCore)
