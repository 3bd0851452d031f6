#pragma once

// SIGTERM and SIGHUP (logout, shutdown, `kill`). While the event loop runs they quit it, so the
// program ends through its normal quit path (aboutToQuit: the screen-time archive is saved).
// Whatever else holds the main thread, a call into a file, a server or a library that never
// returns, they end the process within 2 s.
namespace TerminationSignals {

// Installs both, once; the application object must exist. A watchdog thread starts first; the
// handler then only wakes it (sem_post) and writes a byte to a socket that the event loop reads,
// as nothing else is safe in a signal handler. 2 s after the first signal the watchdog writes one
// fixed line to standard error and ends the process with _exit(), never exit(): destructors and
// the archive's writer thread are still live. Without the watchdog thread, the handler is not
// installed and the signals end the program at once.
//
// With MORROWDIAL_TEST_HOLD_MAIN_THREAD set to a path, the main thread makes that file as soon as
// the event loop runs and then never returns: how tests stand in for a stuck program.
void install();

} // namespace TerminationSignals
