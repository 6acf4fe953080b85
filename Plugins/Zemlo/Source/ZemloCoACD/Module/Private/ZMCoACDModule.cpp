// Registers the decomposition engine as the engine module "ZemloCoACD". It has
// no start-up or shut-down work of its own; the registration lives in its own
// small library so that the engine itself links without the engine stand-in.

#include "Modules/ModuleManager.h"

IMPLEMENT_MODULE(FDefaultModuleImpl, ZemloCoACD)
