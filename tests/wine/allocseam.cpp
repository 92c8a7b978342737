/* Allocation seam of the Windows unit tests: the test executables are linked
 * with -Wl,--wrap=malloc, so every malloc of the program comes here first. */
#include <stddef.h>

#include "driver.h"

extern "C" void *__real_malloc(size_t size);

static int mallocCountdown;

extern "C" void *__wrap_malloc(size_t size)
{
    if (mallocCountdown > 0 && --mallocCountdown == 0)
        return NULL;
    return __real_malloc(size);
}

extern "C" void DriverFailMallocAt(int n)
{
    mallocCountdown = n > 0 ? n : 0;
}
