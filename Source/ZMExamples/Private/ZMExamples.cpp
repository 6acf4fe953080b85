// A game module of the README's examples; it depends on ZemloRuntime and ZemloCore.

#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"

IMPLEMENT_GAME_MODULE(FDefaultGameModuleImpl, ZMExamples)
