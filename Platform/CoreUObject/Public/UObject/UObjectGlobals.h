#pragma once

#include "UObject/Object.h"
#include "UObject/ReflectionRegistry.h"
