#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"
#include "Modules/ModuleManager.h"

#if __has_include("ZMRuntimeJobQueue.h")
#include "ZMRuntimeJobQueue.h"
#define ZM_HAS_JOB_QUEUE 1
#else
#define ZM_HAS_JOB_QUEUE 0
#endif

/** The module of "ZemloRuntime": its start-up and shutdown start and stop the runtime job queue. */
class FZemloRuntimeModule : public IModuleInterface
{
public:
	virtual void StartupModule() override
	{
#if ZM_HAS_JOB_QUEUE
		FZMRuntimeJobQueue::Startup();
#endif
	}

	/** Also runs after the queue was shut down at engine pre-exit; the queue then has nothing left to do. */
	virtual void ShutdownModule() override
	{
#if ZM_HAS_JOB_QUEUE
		FZMRuntimeJobQueue::Shutdown();
#endif
	}

	/** Running jobs and actions hold the module's types; it cannot be swapped while the game runs. */
	virtual bool SupportsDynamicReloading() override
	{
		return false;
	}
};

IMPLEMENT_MODULE(FZemloRuntimeModule, ZemloRuntime)
