#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Starts a program detached from this process, with its arguments as they are and no shell: it
// runs in a session of its own, outlives this process and is never this process's child to reap.
// A short-lived watcher in between waits for it during `watch`: `settled` then runs once on the
// calling thread's event loop, with false when the program ended within that time with a failure
// (an exit status other than 0, a signal, or a program that could not be run) and true when it
// ended well or was still running. A tool that cannot run on this desktop typically quits at once
// with an error; a tool that hands the request to a running copy of itself ends well.
// Returns false, and `settled` never runs, when the program could not be started at all.
bool startDetachedWatched(const QString& program, const QStringList& arguments, std::chrono::milliseconds watch,
                          std::function<void(bool ranWell)> settled);
