#pragma once

#include "UObject/Object.h"

/** Base of the engine's interface classes (the U side). */
class COREUOBJECT_API UInterface : public UObject
{
};
