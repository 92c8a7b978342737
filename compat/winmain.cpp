/* The platform's start-up: the program's WinMain is called once, and its
 * result is the exit code. */
#include <stdlib.h>

#include <windows.h>

int main(int argc, char **argv)
{
    static char commandLine[] = "";

    (void)argc;
    (void)argv;
    /* exit() rather than a return, so that the run time's exit handlers run
     * as they do after the platform's start-up. */
    exit(WinMain(GetModuleHandleA(NULL), NULL, commandLine, SW_SHOWDEFAULT));
}
