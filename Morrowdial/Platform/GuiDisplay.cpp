#include "Platform/GuiDisplay.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

namespace GuiDisplay {

namespace {

// The value after the last `option` (or its two-dash form), as Qt takes it; nothing when absent.
QByteArray argumentValue(int argc, const char* const* argv, const char* option)
{
    QByteArray value;
    for (int i = 1; i + 1 < argc; ++i) {
        const char* word = argv[i];
        if (word[0] == '-' && word[1] == '-')
            ++word;
        if (std::strcmp(word, option) == 0)
            value = argv[++i];
    }
    return value;
}

bool connects(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

} // namespace

std::optional<QString> whyUnreachable(int argc, const char* const* argv)
{
    QByteArray platforms = argumentValue(argc, argv, "-platform");
    if (platforms.isEmpty())
        platforms = qgetenv("QT_QPA_PLATFORM");
    // A list of platforms tried in turn ("wayland;xcb"), each with its options after a colon.
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').constFirst().trimmed();
        if (!name.isEmpty() && name != "xcb")
            return std::nullopt;
    }
    QByteArray display = argumentValue(argc, argv, "-display");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (platforms.trimmed().isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return std::nullopt;
        return QStringLiteral("DISPLAY is unset");
    }
    // A server that is there answers at once; one that is busy starting, or busy, gets a few
    // tries before the start is given up.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (connects(display))
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return QStringLiteral("the X server of DISPLAY \"%1\" cannot be reached").arg(QString::fromLocal8Bit(display));
}

} // namespace GuiDisplay
