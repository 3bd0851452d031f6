#pragma once

#include "TestServiceLock.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <optional>
#include <vector>

// The test's own client: makes windows and sets root properties, as a window manager would.
class XClient {
public:
    XClient()
    {
        // Xvfb refuses a connection now and then when clients come and go quickly.
        for (int attempt = 0; attempt < 20 && !m_c; ++attempt) {
            m_c = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(m_c)) {
                xcb_disconnect(m_c);
                m_c = nullptr;
                QThread::msleep(25);
            }
        }
        if (!m_c)
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // What a test program that ended before left on the root names its windows, and the
        // server hands the ids of a client that left to the next one: the first window made here
        // could already be "active", and its activation would change nothing.
        activate(XCB_NONE);
        setClientList({});
    }
    ~XClient()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool ok() const { return m_c != nullptr; }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    xcb_window_t window(const QByteArray& wmClass, std::optional<uint32_t> pid)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (!wmClass.isEmpty())
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(wmClass.size()), wmClass.constData());
        if (pid)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*pid);
        xcb_flush(m_c);
        return w;
    }

    void setIcon(xcb_window_t w, const std::vector<uint32_t>& data)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                            static_cast<uint32_t>(data.size()), data.data());
        xcb_flush(m_c);
    }

    // The root window's list of managed windows, as a window manager keeps it.
    void setClientList(const std::vector<xcb_window_t>& windows)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(windows.size()), windows.data());
        xcb_flush(m_c);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // round trip
    }

    void activate(xcb_window_t w)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        xcb_flush(m_c);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // round trip
    }

    void destroy(xcb_window_t w)
    {
        xcb_destroy_window(m_c, w);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    // Test programs run in parallel on one X server, and the root window's _NET_ACTIVE_WINDOW
    // and the idle time are the server's.
    TestServiceLock m_lock{"x11"};
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
};

// Fake input through XTest, loaded at run time so the tests need no extra link libraries.
inline bool fakeMouseMove()
{
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    static void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst)
        return false;
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Flush = int (*)(void*);
    using Motion = int (*)(void*, int, int, int, unsigned long);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    auto motion = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent"));
    if (!open || !close || !flush || !motion)
        return false;
    void* display = open(nullptr);
    if (!display)
        return false;
    static int x = 0;
    motion(display, -1, 10 + (x++ % 50), 10, 0);
    flush(display);
    close(display);
    return true;
}

