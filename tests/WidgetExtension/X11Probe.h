#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// Reads back what programs show on an X display without a window manager: the titles and icons
// of the mapped top-level windows, and the pixels on the screen.
class X11Probe {
public:
    explicit X11Probe(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~X11Probe() { xcb_disconnect(m_connection); }
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool isConnected() const { return m_root != 0; }

    QStringList mappedWindowTitles() const
    {
        QStringList titles;
        for (xcb_window_t window : mappedWindows())
            if (const QString title = titleOf(window); !title.isEmpty())
                titles << title;
        return titles;
    }

    // The titles of the mapped top-level windows that carry no icon (_NET_WM_ICON).
    QStringList mappedWindowsWithoutIcon() const
    {
        QStringList bare;
        const xcb_atom_t netIcon = atom("_NET_WM_ICON");
        for (xcb_window_t window : mappedWindows()) {
            xcb_get_property_reply_t* icon = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, netIcon, XCB_ATOM_CARDINAL, 0, 2), nullptr);
            // Width and height of the first picture at least.
            const bool has = icon && icon->format == 32 && xcb_get_property_value_length(icon) >= 8;
            std::free(icon);
            if (!has)
                bare << titleOf(window);
        }
        return bare;
    }

    QImage grab(const QRect& rect) const
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(rect.x()), int16_t(rect.y()),
                uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage image;
        const int length = xcb_get_image_data_length(reply);
        // A 24-bit screen hands 32 bits per pixel, blue first: QImage's RGB32 on little endian.
        if (reply->depth == 24 && length == rect.width() * rect.height() * 4) {
            image = QImage(rect.size(), QImage::Format_RGB32);
            for (int y = 0; y < rect.height(); ++y)
                std::memcpy(image.scanLine(y), xcb_get_image_data(reply) + y * rect.width() * 4, size_t(rect.width()) * 4);
        }
        std::free(reply);
        return image;
    }

private:
    QList<xcb_window_t> mappedWindows() const
    {
        QList<xcb_window_t> windows;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return windows;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                windows << children[i];
            std::free(attributes);
        }
        std::free(tree);
        return windows;
    }

    QString titleOf(xcb_window_t window) const
    {
        QString title;
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024), nullptr);
        if (name && xcb_get_property_value_length(name) > 0)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
        std::free(name);
        return title;
    }

    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};
