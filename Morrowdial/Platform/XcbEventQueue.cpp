#include "Platform/XcbEventQueue.h"

#include <QSocketNotifier>

XcbEventQueue::XcbEventQueue(xcb_connection_t* connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XcbEventQueue::eventsWaiting);
    readSoon();
}

void XcbEventQueue::readSoon()
{
    // On the next turn, never inside the caller: a reader of the events may itself wait for
    // replies while it handles them.
    if (m_readQueued)
        return;
    m_readQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readQueued = false;
            Q_EMIT eventsWaiting();
        },
        Qt::QueuedConnection);
}
