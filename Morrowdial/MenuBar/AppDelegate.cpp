#include "MenuBar/AppDelegate.h"

#include "Core/AppLanguage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Platform/XcbReply.h"
#include "UI/AppNavigation.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace {

xcb_connection_t* xcbConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

QList<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    QList<xcb_atom_t> atoms;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return atoms;
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        atoms.append(data[i]);
    return atoms;
}

// A running EWMH window manager that does not list the state cannot honour it. With no window
// manager there is no taskbar to leave, and the property is still set for one that starts later.
bool sessionSupportsSkipTaskbar(xcb_connection_t* c, xcb_atom_t skip)
{
    const xcb_window_t root = rootOf(c);
    XcbReply<xcb_get_property_reply_t> check(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!check || xcb_get_property_value_length(check.get()) < 4)
        return true;
    return atomList(c, root, atom(c, "_NET_SUPPORTED")).contains(skip);
}

void applyToWindow(xcb_connection_t* c, xcb_window_t window, bool skip, xcb_atom_t state, xcb_atom_t skipAtom)
{
    // A withdrawn window takes the property directly; Qt keeps unknown states when it maps.
    QList<xcb_atom_t> atoms = atomList(c, window, state);
    atoms.removeAll(skipAtom);
    if (skip)
        atoms.append(skipAtom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.constData());
    // A mapped window's state belongs to the window manager: ask it (EWMH _NET_WM_STATE message).
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    message.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD : _NET_WM_STATE_REMOVE
    message.data.data32[1] = skipAtom;
    message.data.data32[3] = 1; // from a normal application
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

bool isTaskbarWindow(const QWidget* widget)
{
    if (!widget->isWindow() || !widget->windowHandle())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

bool s_visible = true;

} // namespace

namespace DockVisibilityManager {

bool isDockIconVisible(const UserDefaults* defaults)
{
    const UserDefaults& d = defaults ? *defaults : UserDefaults::standard();
    if (!d.contains(SettingsKeys::showInDock))
        return true;
    return d.boolValue(SettingsKeys::showInDock);
}

bool apply(bool visible)
{
    xcb_connection_t* c = xcbConnection();
    if (!c)
        return false;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE || !sessionSupportsSkipTaskbar(c, skip))
        return false;
    s_visible = visible;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isTaskbarWindow(widget))
            applyToWindow(c, static_cast<xcb_window_t>(widget->winId()), !visible, state, skip);
    xcb_flush(c);
    return true;
}

bool setDockIconVisible(bool visible, UserDefaults* defaults)
{
    if (!apply(visible))
        return false;
    if (visible) {
        if (QWidget* window = QApplication::activeWindow())
            window->activateWindow();
    }
    (defaults ? *defaults : UserDefaults::standard()).setBool(SettingsKeys::showInDock, visible);
    return true;
}

bool skipsTaskbar(const QWindow* window)
{
    xcb_connection_t* c = xcbConnection();
    if (!c || !window)
        return false;
    return atomList(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_WM_STATE"))
        .contains(atom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
}

} // namespace DockVisibilityManager

MorrowdialAppDelegate::MorrowdialAppDelegate(QObject* parent)
    : QObject(parent)
{
}

MorrowdialAppDelegate::~MorrowdialAppDelegate() = default;

void MorrowdialAppDelegate::applicationWillFinishLaunching()
{
    UserDefaults& settings = UserDefaults::standard();
    connect(&settings, &UserDefaults::waitingForLockChanged, this, [this, &settings] {
        if (!settings.isWaitingForLock())
            applyStoredSettings();
    });
    // Windows made later get the state when they are shown.
    if (qApp)
        qApp->installEventFilter(this);
    applyStoredSettings();
}

void MorrowdialAppDelegate::applyStoredSettings()
{
    UserDefaults& settings = UserDefaults::standard();
    SettingsKeys::prepareOnboardingForLaunch(&settings, QStringLiteral("com.qvr.Morrowdial"));
    s_visible = DockVisibilityManager::isDockIconVisible();
    DockVisibilityManager::apply(s_visible);
    // Until the settings have been read the language in force is the default, not the user's:
    // copied into the widgets' shared file, it would stay there over the user's own for as long as
    // the settings cannot be read. The widgets keep the language they have until then.
    if (!settings.isReadOnly())
        AppLanguage::didSelect(AppLanguage::selected().rawValue());
}

bool MorrowdialAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows) {
        AppNavigation::shared().showDashboard();
        return true;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isTaskbarWindow(widget) && widget->isVisible()) {
            widget->raise();
            widget->activateWindow();
        }
    }
    return true;
}

bool MorrowdialAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && !s_visible && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isTaskbarWindow(widget)) {
            if (xcb_connection_t* c = xcbConnection()) {
                applyToWindow(c, static_cast<xcb_window_t>(widget->winId()), true, atom(c, "_NET_WM_STATE"),
                              atom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
                xcb_flush(c);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
