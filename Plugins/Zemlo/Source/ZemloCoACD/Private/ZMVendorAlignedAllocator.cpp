// Bullet's hull computer allocates its working arrays through the library's
// aligned allocator, which the linked LinearMath provides; nothing here
// replaces it. What this unit pins is the scalar: the Debian library is the
// single-precision build, and a translation unit that saw a double btScalar
// would disagree with it on every structure layout.

#include "LinearMath/btAlignedAllocator.h"
#include "LinearMath/btScalar.h"

#ifdef BT_USE_DOUBLE_PRECISION
#error "The exact hull links the single-precision Bullet library; BT_USE_DOUBLE_PRECISION must not be defined."
#endif

static_assert(sizeof(btScalar) == sizeof(float), "Bullet must be used in single precision.");
