#include "Platform/TrayPanelPixels.h"

#include "Platform/XcbLookups.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct TopLevel {
    xcb_window_t window = XCB_WINDOW_NONE;
    // Its inside, on the root window.
    QRect rect;
};

// The top-level window (a child of the root) at `point`: a panel that an XEmbed tray reparents its
// icons into. None over the bare root window.
std::optional<TopLevel> topLevelAt(xcb_connection_t* c, const xcb_screen_t* screen, QPoint point)
{
    XcbReply<xcb_translate_coordinates_reply_t> under(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, screen->root, screen->root, int16_t(point.x()), int16_t(point.y())), nullptr));
    if (!under || under->child == XCB_WINDOW_NONE)
        return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, under->child), nullptr));
    if (!geometry)
        return std::nullopt;
    return TopLevel{under->child, QRect(geometry->x + geometry->border_width, geometry->y + geometry->border_width,
                                        geometry->width, geometry->height)};
}

// How a Z-pixmap image of a true-colour visual lays out its pixels: bits per pixel and row padding
// from the server's format for the depth, channels from the visual's masks, bytes in the server's
// order.
struct PixelFormat {
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    bool lsbFirst = true;
    uint32_t masks[3] = {};

    int bytesPerPixel() const { return bitsPerPixel / 8; }
    qsizetype stride(int width) const
    {
        return qsizetype((width * bitsPerPixel + scanlinePad - 1) / scanlinePad) * scanlinePad / 8;
    }
    QColor decode(const uint8_t* bytes) const
    {
        const int size = bytesPerPixel();
        uint32_t pixel = 0;
        for (int b = 0; b < size; ++b)
            pixel |= uint32_t(bytes[lsbFirst ? b : size - 1 - b]) << (8 * b);
        int channels[3] = {};
        for (int i = 0; i < 3; ++i) {
            const uint32_t mask = masks[i];
            const int shift = std::countr_zero(mask);
            channels[i] = int(((pixel & mask) >> shift) * 255 / (mask >> shift));
        }
        return QColor(channels[0], channels[1], channels[2]);
    }
};

// Only 24- and 32-bit true colour, which is what panels are shown on.
std::optional<PixelFormat> pixelFormat(xcb_connection_t* c, const xcb_screen_t* screen, uint8_t depth,
                                       xcb_visualid_t visualId)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    PixelFormat format;
    format.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            format.bitsPerPixel = f.data->bits_per_pixel;
            format.scanlinePad = f.data->scanline_pad;
        }
    }
    if ((format.bitsPerPixel != 24 && format.bitsPerPixel != 32) || format.scanlinePad <= 0)
        return std::nullopt;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            const xcb_visualtype_t* visual = v.data;
            if (visual->visual_id != visualId)
                continue;
            if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || !visual->red_mask || !visual->green_mask
                || !visual->blue_mask)
                return std::nullopt;
            format.masks[0] = visual->red_mask;
            format.masks[1] = visual->green_mask;
            format.masks[2] = visual->blue_mask;
            return format;
        }
    }
    return std::nullopt;
}

} // namespace

namespace TrayPanel {

bool panelPixelsReadable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           && qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1StringView("wayland"), Qt::CaseInsensitive) != 0;
}

QRect devicePixels(const QRect& logical, const QRect& screenGeometry, qreal ratio)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    const QPointF origin = screenGeometry.topLeft();
    const QPointF topLeft = origin + (QPointF(logical.topLeft()) - origin) * ratio;
    return QRectF(topLeft, QSizeF(logical.size()) * ratio).toAlignedRect();
}

std::optional<QColor> panelColorAround(const QRect& icon, int ringWidth, const QByteArray& display)
{
    if (icon.isEmpty() || ringWidth < 1)
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(c, xcb_disconnect);
    if (xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t* screen = XcbLookups::screenOf(c, screenNumber);
    if (!screen)
        return std::nullopt;
    const std::optional<PanelRing> ring = panelRing(c, screen, icon, ringWidth);
    return ring ? ringColor(c, screen, *ring) : std::nullopt;
}

std::optional<PanelRing> panelRing(xcb_connection_t* c, const xcb_screen_t* screen, const QRect& icon, int ringWidth)
{
    if (icon.isEmpty() || ringWidth < 1)
        return std::nullopt;
    const QRect screenRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QRect onScreen = icon & screenRect;
    if (onScreen.isEmpty())
        return std::nullopt;
    // Only the panel's pixels count: an icon as tall as its panel has the desktop above it.
    const std::optional<TopLevel> panel = topLevelAt(c, screen, onScreen.center());
    if (!panel)
        return std::nullopt;
    const QRect area = icon.adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth) & panel->rect & screenRect;
    if (area.isEmpty())
        return std::nullopt;
    return PanelRing{panel->window, panel->rect, area, icon};
}

std::optional<QColor> ringColor(xcb_connection_t* c, const xcb_screen_t* screen, const PanelRing& ring)
{
    const QRect& area = ring.area;
    // Read from the panel's own window, not from the screen: under a compositing window manager
    // the screen shows the panel only once the manager has drawn its latest paint, which on a busy
    // machine comes late, while the window holds what the panel painted.
    const QPoint inPanel = area.topLeft() - ring.panelRect.topLeft();
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, ring.panel, int16_t(inPanel.x()), int16_t(inPanel.y()),
                         uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    if (!image)
        return std::nullopt;
    const std::optional<PixelFormat> format = pixelFormat(c, screen, image->depth, image->visual);
    if (!format || xcb_get_image_data_length(image.get()) < format->stride(area.width()) * area.height())
        return std::nullopt;
    const uint8_t* data = xcb_get_image_data(image.get());

    std::vector<int> reds;
    std::vector<int> greens;
    std::vector<int> blues;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uint8_t* row = data + qsizetype(y - area.top()) * format->stride(area.width());
        for (int x = area.left(); x <= area.right(); ++x) {
            if (ring.icon.contains(x, y))
                continue;
            const QColor pixel = format->decode(row + qsizetype(x - area.left()) * format->bytesPerPixel());
            reds.push_back(pixel.red());
            greens.push_back(pixel.green());
            blues.push_back(pixel.blue());
        }
    }
    if (reds.empty())
        return std::nullopt;
    // Neighbouring icons and a highlight may share the ring; most of it is the panel.
    const auto median = [](std::vector<int>& values) {
        const auto middle = values.begin() + qsizetype(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    };
    return QColor(median(reds), median(greens), median(blues));
}

} // namespace TrayPanel
