// The primary game module "ZMRuntimeSmoke"; it names the build target "ZemloDemo".

#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"

IMPLEMENT_PRIMARY_GAME_MODULE(FDefaultGameModuleImpl, ZMRuntimeSmoke, "ZemloDemo");
