#pragma once

#include "Platform/XcbReply.h"

#include <QObject>

#include <xcb/xcb.h>

class QSocketNotifier;

// The events of one of our own xcb connections, told of on the thread's event loop. A socket
// notifier alone misses some of them: while xcb waits for a reply it reads whatever events the
// server sent before it into a queue of its own, which leaves the socket with nothing to tell of,
// and the events wait there until something else arrives. So every reply is waited for through
// reply(), or followed by readSoon(), and the events they queued are told of on the next turn of
// the loop.
class XcbEventQueue final : public QObject {
    Q_OBJECT
public:
    // Tells of `connection`'s events, which stays the caller's and must outlive this. Events that
    // replies read before this was made are told of too.
    explicit XcbEventQueue(xcb_connection_t* connection, QObject* parent = nullptr);

    // The reply of `cookie`; none on an error, which is queued as an event.
    template <typename Reply, typename Cookie>
    XcbReply<Reply> reply(Reply* (*wait)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie)
    {
        XcbReply<Reply> answer(wait(m_connection, cookie, nullptr));
        readSoon();
        return answer;
    }
    // To be called after replies were waited for by other means (a helper that is handed the
    // connection): the events they queued are told of on the next turn of the loop.
    void readSoon();

Q_SIGNALS:
    // Events may be waiting: read them with xcb_poll_for_event until it gives none.
    void eventsWaiting();

private:

    xcb_connection_t* m_connection;
    QSocketNotifier* m_notifier = nullptr;
    bool m_readQueued = false;
};
