#pragma once

#include <chrono>

// SIGTERM and SIGHUP (logout, shutdown, `kill`). While the event loop runs they quit it, so the
// program ends through its normal quit path (aboutToQuit: the screen-time archive is saved).
// Whatever else holds the main thread, a call into a file, a server or a library that never
// returns, they end the process within 2 s.
namespace TerminationSignals {

// How long after the first signal the watchdog ends the process. The quit itself takes at most
// 1 s; the rest is left for ending a process that holds a large record, on a busy CPU too.
inline constexpr std::chrono::milliseconds watchdogDelay{1500};

// Installs both, once; the application object must exist. A watchdog thread starts first; the
// handler then only wakes it (sem_post) and writes a byte to a socket that the event loop reads,
// as nothing else is safe in a signal handler. watchdogDelay after the first signal the watchdog
// writes one fixed line to standard error and ends the process through endWithoutDestructors():
// destructors and the archive's writer thread are still live. Without the watchdog thread, the
// handler is not installed and the signals end the program at once.
//
// In builds with the tests, MORROWDIAL_TEST_HOLD_MAIN_THREAD set to a path makes the main thread
// create that file as soon as the event loop runs and then never return: how tests stand in for
// a stuck program. The installed program has no such hook.
void install();

// Called as main() returns after the event loop: the process ends through its destructors and
// exit() from here. In a build with LeakSanitizer, whose leak check comes last in exit() and takes
// a while over a large heap, the watchdog leaves that room (30 s at most) instead of cutting the
// check short; elsewhere it changes nothing.
void mainReturning();

// Ends the process at once with `status`, as _exit() does: no destructor and no exit handler
// runs, for other threads are still at work. In a build with LeakSanitizer its leak check runs
// first, as it would at a normal exit (leaks found end the process with its own status).
[[noreturn]] void endWithoutDestructors(int status);

} // namespace TerminationSignals
