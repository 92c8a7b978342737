/*
 * The main function of the test programs that run under Wine, in place of
 * GoogleTest's own.
 *
 * On Windows, GoogleTest's thread-local values start a thread that waits
 * for the thread using them to end. Left waiting, it is killed when the
 * process exits, and Wine 8 sometimes dies of SIGSEGV there: the waiting
 * thread takes its kill signal while the main thread is already in the C
 * library's exit, after every test has passed. So the tests run on a
 * thread of their own, and the process exits only once every other thread
 * has ended by itself.
 *
 * A new thread starts with the system's floating-point settings (53-bit x87
 * precision), not those the run time gives the main thread (64-bit); the
 * tests' thread takes the main thread's, so that long double computations
 * come out as they do on the main thread of the programs.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <fenv.h>
#include <stdio.h>

#include <gtest/gtest.h>

static int testResult = 1;
static fenv_t mainFloatSettings;

static DWORD WINAPI RunTests(LPVOID unused)
{
    (void)unused;
    fesetenv(&mainFloatSettings);
    testResult = RUN_ALL_TESTS();
    return 0;
}

/* Waits up to ms milliseconds for each other thread of the process; 0 when
 * none is left, or the snapshot could not be taken. */
static int WaitForOtherThreads(DWORD ms)
{
    DWORD self = GetCurrentThreadId();
    DWORD process = GetCurrentProcessId();
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    int left = 0;

    if (snap == INVALID_HANDLE_VALUE)
        return 0;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self)
            continue;
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, entry.th32ThreadID);
        if (thread == NULL)
            continue;
        if (WaitForSingleObject(thread, ms) != WAIT_OBJECT_0)
            left++;
        CloseHandle(thread);
    }
    CloseHandle(snap);
    return left;
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    fegetenv(&mainFloatSettings);
    HANDLE tests = CreateThread(NULL, 0, RunTests, NULL, 0, NULL);
    if (tests == NULL) {
        fprintf(stderr, "cannot start the tests' thread (error %lu)\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(tests, INFINITE);
    CloseHandle(tests);
    if (WaitForOtherThreads(10000) != 0)
        fprintf(stderr, "a thread of the tests is still running at exit\n");
    fflush(stdout);
    fflush(stderr);
    return testResult;
}
