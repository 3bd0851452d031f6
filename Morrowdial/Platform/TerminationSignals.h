#pragma once

#include <chrono>

// SIGTERM and SIGHUP (logout, shutdown, `kill`). While the event loop runs they quit it, so the
// program ends through its normal quit path (aboutToQuit: the screen-time archive is saved).
// Whatever else holds the main thread, a call into a file, a server or a library that never
// returns, they end the process within 2 s.
namespace TerminationSignals {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A build with a sanitizer runs several times slower, and slower still on a loaded machine: its
// watchdog waits longer, and while the start is still at work or once the quit is under way it
// lets them end by themselves (see install()), so that a normal quit is never cut short there, nor
// the leak check at exit().
inline constexpr std::chrono::milliseconds watchdogDelay{5000};
inline constexpr char watchdogLine[] = "Morrowdial: still running 5 s after the signal to end; ending it now.\n";
#else
// The quit itself takes at most 1 s; the rest of the 2 s is left for ending a process that holds
// a large record, on a busy CPU too.
inline constexpr std::chrono::milliseconds watchdogDelay{1500};
inline constexpr char watchdogLine[] = "Morrowdial: still running 1.5 s after the signal to end; ending it now.\n";
#endif

// Installs both, once; the application object must exist. A watchdog thread starts first; the
// handler then only wakes it (sem_post) and writes a byte to a socket that the event loop reads,
// as nothing else is safe in a signal handler. watchdogDelay after the first signal the watchdog
// writes watchdogLine to standard error and ends the process through endWithoutDestructors():
// destructors and the archive's writer thread are still live. Without the watchdog thread, the
// handler is not installed and the signals end the program at once.
//
// In a build with a sanitizer, a start still at work (its event loop has not run yet) gets up to a
// minute more, after which its loop takes the signal and quits; a quit under way (aboutToQuit was
// sent) gets up to a minute more too: every step of the quit has its own bound, and
// LeakSanitizer's check at exit() takes a while over a large heap.
//
// In builds with the tests, MORROWDIAL_TEST_HOLD_MAIN_THREAD set to a path makes the main thread
// create that file as soon as the event loop runs and then never return: how tests stand in for
// a stuck program. The installed program has no such hook.
void install();

// Ends the process at once with `status`, as _exit() does: no destructor and no exit handler
// runs, for other threads are still at work. In a build with LeakSanitizer its leak check runs
// first, as it would at a normal exit (leaks found end the process with its own status).
[[noreturn]] void endWithoutDestructors(int status);

} // namespace TerminationSignals
