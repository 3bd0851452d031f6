#pragma once

#include <chrono>

class QObject;

namespace widget {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A build with a sanitizer runs several times slower, and slower still on a loaded machine: its
// watchdog waits longer, and while the start is still at work or once the quit is under way it
// lets them end by themselves.
inline constexpr std::chrono::milliseconds terminateWatchdogDelay{5000};
inline constexpr char terminateWatchdogLine[] = "morrowdial-widgets: still running 5 s after the signal to end; ending it now.\n";
#else
// What is left of the 2 s goes to ending the process on a busy CPU.
inline constexpr std::chrono::milliseconds terminateWatchdogDelay{1500};
inline constexpr char terminateWatchdogLine[] = "morrowdial-widgets: still running 1.5 s after the signal to end; ending it now.\n";
#endif

// Makes SIGTERM (logout, shutdown, `kill`) quit the event loop, so the program ends through its
// normal exit path: unsaved widget positions are written and the status is 0, not 143. Whatever
// else holds the main thread, SIGTERM ends the program within 2 s: terminateWatchdogDelay after
// it a watchdog thread, woken by the handler, writes terminateWatchdogLine to standard error and
// calls _exit() (never exit(): destructors would run under the stuck thread); in a build with
// LeakSanitizer, after the leak check that exit() would have run. In a build with a sanitizer, a
// start still at work (its event loop has not run yet) gets up to a minute more, after which its
// loop takes the signal and quits; a quit under way (aboutToQuit was sent) gets up to a minute more
// too. Without that thread, SIGTERM keeps its default action.
//
// In builds with the tests, MORROWDIAL_TEST_HOLD_MAIN_THREAD set to a path makes the main thread
// create that file as soon as the event loop runs and then never return: how tests stand in for
// a stuck program. MORROWDIAL_TEST_SLOW_START set to a path makes the start create that file once
// the signal is handled and then take terminateWatchdogDelay and 3 s more before its event loop
// runs: a start stretched by a loaded machine. The installed program has no such hooks.
void quitOnTerminate(QObject* owner);

} // namespace widget
