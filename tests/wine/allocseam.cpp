/* The allocation seam's counter for the Windows unit tests: the wrapper
 * itself is compat/allocseam.cpp, which the test executables are linked
 * with under -Wl,--wrap=malloc. */
#include "driver.h"

int compatMallocCountdown;

extern "C" void DriverFailMallocAt(int n)
{
    compatMallocCountdown = n > 0 ? n : 0;
}
