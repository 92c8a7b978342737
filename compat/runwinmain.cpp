/* DriverRunWinMain, apart from the rest of the driver: only executables
 * that have the program's WinMain refer to it. */
#include "driver.h"

extern "C" int DriverRunWinMain(DriverIdleHook hook, void *context)
{
    static char commandLine[] = "";

    DriverSetIdleHook(hook, context);
    return WinMain(GetModuleHandleA(NULL), NULL, commandLine, SW_SHOWDEFAULT);
}
