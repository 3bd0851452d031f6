#pragma once

class QObject;

namespace widget {

// Makes SIGTERM (logout, shutdown, `kill`) quit the event loop, so the program ends through its
// normal exit path: unsaved widget positions are written and the status is 0, not 143. Whatever
// else holds the main thread, SIGTERM ends the program within 2 s: 1.5 s after it a watchdog
// thread, woken by the handler, writes one fixed line to standard error and calls _exit() (never
// exit(): destructors would run under the stuck thread); in a build with LeakSanitizer, after the
// leak check that exit() would have run. Without that thread, SIGTERM keeps its default action.
//
// In builds with the tests, MORROWDIAL_TEST_HOLD_MAIN_THREAD set to a path makes the main thread
// create that file as soon as the event loop runs and then never return: how tests stand in for
// a stuck program. The installed program has no such hook.
void quitOnTerminate(QObject* owner);

// Called as main() returns after the event loop: the process ends through its destructors and
// exit() from here. In a build with LeakSanitizer, whose leak check comes last in exit(), the
// watchdog then leaves it room (30 s at most) instead of cutting it short.
void mainReturning();

} // namespace widget
