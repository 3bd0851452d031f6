#include "UI/Appearance.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimationsKey = QStringLiteral("enable-animations");
// KDE's portal serves its global settings by group: an animation speed of 0 turns animations off.
const QString kKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeAnimationKey = QStringLiteral("AnimationDurationFactor");

// The portal wraps values in one or two variants depending on the method and version.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

Appearance paletteAppearance()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

} // namespace

namespace {

// The shared manager once made; the settings it follows may be replaced under it (tests).
AppearanceManager* g_shared = nullptr;

} // namespace

AppearanceManager& AppearanceManager::shared()
{
    static AppearanceManager* instance = g_shared = new AppearanceManager;
    return *instance;
}

bool AppearanceManager::portalReadsPending()
{
    return g_shared && g_shared->m_portalReadsPending > 0;
}

void AppearanceManager::followNewStandardSettings()
{
    if (!g_shared)
        return;
    disconnect(g_shared->m_settingsConnection);
    g_shared->m_settingsConnection =
        connect(&UserDefaults::standard(), &UserDefaults::changed, g_shared, &AppearanceManager::onSettingsChanged);
    g_shared->onSettingsChanged(SettingsKeys::appTheme);
}

AppearanceManager::AppearanceManager()
    : m_desktopPalette(paletteAppearance())
{
    m_settingsConnection = connect(&UserDefaults::standard(), &UserDefaults::changed, this, &AppearanceManager::onSettingsChanged);
    m_last = current();
    followPortal(QDBusConnection::sessionBus());
}

Appearance AppearanceManager::resolve(const QString& theme, std::optional<Appearance> desktop, Appearance paletteFallback)
{
    if (theme == QStringLiteral("dark"))
        return Appearance::Dark;
    if (theme == QStringLiteral("system"))
        return desktop.value_or(paletteFallback);
    return Appearance::Light;
}

Appearance AppearanceManager::current() const
{
    const QString theme = UserDefaults::standard().string(SettingsKeys::appTheme).value_or(SettingsKeys::defaultAppTheme);
    return resolve(theme, m_desktop, m_desktopPalette);
}

bool AppearanceManager::reduceMotion() const
{
    return m_reduceMotion;
}

void AppearanceManager::setDesktopPreference(std::optional<Appearance> preference)
{
    const bool differs = preference != m_desktop;
    m_desktop = preference;
    onSettingsChanged(SettingsKeys::appTheme);
    if (differs)
        Q_EMIT desktopPreferenceChanged();
}

void AppearanceManager::setReduceMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT changed();
}

void AppearanceManager::onSettingsChanged(const QString& key)
{
    if (key != SettingsKeys::appTheme)
        return;
    const Appearance now = current();
    if (now == m_last)
        return;
    m_last = now;
    Q_EMIT changed();
}

void AppearanceManager::followPortal(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    // Unregistered, the variant type makes the connection below fail without a word, and the
    // desktop's later changes would never arrive.
    qRegisterMetaType<QDBusVariant>();
    // By path, from any sender: asked of a named service, Qt first asks the bus who owns the name
    // and waits for the answer on this thread, before the event loop runs, however long the bus
    // takes. The portal's signal says nothing that another sender could turn to harm.
    bus.connect(QString(), kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    // Asked without waiting: the answer (or none, without a portal) arrives later.
    const std::pair<QString, QString> keys[] = {
        {kAppearanceGroup, kColorSchemeKey}, {kInterfaceGroup, kAnimationsKey}, {kKdeGroup, kKdeAnimationKey}};
    for (const auto& [group, key] : keys) {
        QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Read"));
        message << group << key;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), this);
        ++m_portalReadsPending;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group = group, key = key] {
            --m_portalReadsPending;
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                applyPortalValue(group, key, reply.arguments().constFirst());
        });
    }
}

void AppearanceManager::onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    applyPortalValue(group, key, value.variant());
}

void AppearanceManager::applyPortalValue(const QString& group, const QString& key, const QVariant& raw)
{
    const QVariant value = unwrap(raw);
    if (group == kAppearanceGroup && key == kColorSchemeKey) {
        // 1 prefers dark, 2 prefers light, 0 says nothing.
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        std::optional<Appearance> desktop;
        if (ok && scheme == 1)
            desktop = Appearance::Dark;
        else if (ok && scheme == 2)
            desktop = Appearance::Light;
        setDesktopPreference(desktop);
    } else if (group == kInterfaceGroup && key == kAnimationsKey && value.typeId() == QMetaType::Bool) {
        m_gnomeReducesMotion = !value.toBool();
        setReduceMotion(m_gnomeReducesMotion || m_kdeReducesMotion);
    } else if (group == kKdeGroup && key == kKdeAnimationKey) {
        // Served as the text of the configuration file; an unset factor (empty) says nothing.
        bool ok = false;
        const double factor = value.toString().toDouble(&ok);
        if (!ok)
            return;
        m_kdeReducesMotion = factor <= 0;
        setReduceMotion(m_gnomeReducesMotion || m_kdeReducesMotion);
    }
}
