#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"
#include "Modules/ModuleManager.h"

#include "ZMRuntimeJobQueue.h"

/** The module of "ZemloRuntime": its start-up and shutdown start and stop the runtime job queue. */
class FZemloRuntimeModule : public IModuleInterface
{
public:
	virtual void StartupModule() override
	{
		FZMRuntimeJobQueue::Startup();
	}

	/** Also runs after the queue was shut down at engine pre-exit; the queue then has nothing left to do. */
	virtual void ShutdownModule() override
	{
		FZMRuntimeJobQueue::Shutdown();
	}

	/** Running jobs and actions hold the module's types; it cannot be swapped while the game runs. */
	virtual bool SupportsDynamicReloading() override
	{
		return false;
	}
};

IMPLEMENT_MODULE(FZemloRuntimeModule, ZemloRuntime)
