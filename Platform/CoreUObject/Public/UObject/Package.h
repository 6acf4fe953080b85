#pragma once

#include "UObject/Class.h"
#include "UObject/Object.h"
