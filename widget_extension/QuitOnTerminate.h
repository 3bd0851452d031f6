#pragma once

class QObject;

namespace widget {

// Makes SIGTERM (logout, shutdown, `kill`) quit the event loop, so the program ends through its
// normal exit path: unsaved widget positions are written and the status is 0, not 143. Whatever
// else holds the main thread, SIGTERM ends the program within 2 s: a watchdog thread, woken by the
// handler, writes one fixed line to standard error and calls _exit() (never exit(): destructors
// would run under the stuck thread). Without that thread, SIGTERM keeps its default action.
//
// With MORROWDIAL_TEST_HOLD_MAIN_THREAD set to a path, the main thread makes that file as soon as
// the event loop runs and then never returns: how tests stand in for a stuck program.
void quitOnTerminate(QObject* owner);

} // namespace widget
