// Keeps the Core library non-empty while its sources arrive.
#include "CoreMinimal.h"
