#pragma once

#include "HAL/Platform.h"

// Strings here are UTF-8 throughout, so the conversions hand the text through.
#define UTF8_TO_TCHAR(Str) (static_cast<const TCHAR*>(Str))
#define TCHAR_TO_UTF8(Str) (static_cast<const char*>(Str))
