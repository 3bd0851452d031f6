#pragma once

#include "Platform/XcbReply.h"

#include <QByteArray>

#include <xcb/xcb.h>

// Small look-ups on an xcb connection that the tray's panel readers share.
namespace XcbLookups {

// By default only existing atoms: a name nobody interned means nobody set the property either.
// A watcher waiting for a tray that is not there yet makes them.
inline xcb_intern_atom_cookie_t askAtom(xcb_connection_t* c, const QByteArray& name, bool onlyIfExists = true)
{
    return xcb_intern_atom(c, onlyIfExists ? 1 : 0, uint16_t(name.size()), name.constData());
}

inline xcb_atom_t atomOf(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The screen of that number (xcb_connect's), none when the server has no such screen.
inline const xcb_screen_t* screenOf(xcb_connection_t* c, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

} // namespace XcbLookups
