#pragma once

class QObject;

namespace widget {

// Makes SIGTERM (logout, shutdown, `kill`) quit the event loop, so the program ends through its
// normal exit path: unsaved widget positions are written and the status is 0, not 143.
void quitOnTerminate(QObject* owner);

} // namespace widget
