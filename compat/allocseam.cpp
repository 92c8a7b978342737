/* Allocation seam: test executables are linked with -Wl,--wrap=malloc, so
 * every malloc of the program comes here first (see DriverFailMallocAt).
 * Kept apart so that programs linked without the option never refer to
 * __real_malloc. */
#include <stddef.h>

extern "C" void *__real_malloc(size_t size);
extern int compatMallocCountdown;

extern "C" void *__wrap_malloc(size_t size)
{
    if (compatMallocCountdown > 0 && --compatMallocCountdown == 0)
        return NULL;
    return __real_malloc(size);
}
