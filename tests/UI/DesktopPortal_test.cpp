#include "UI/Appearance.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");

// The desktop's settings portal as xdg-desktop-portal serves it: Read answers a variant holding
// the value in a second variant, and SettingChanged carries the plain value.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;
    bool animations = true;
    QString animationFactor = QStringLiteral("1");

    void change(const QString& group, const QString& key, const QVariant& value)
    {
        Q_EMIT SettingChanged(group, key, QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        QVariant value;
        if (group == kAppearanceGroup && key == QLatin1String("color-scheme"))
            value = colorScheme;
        else if (group == kInterfaceGroup && key == QLatin1String("enable-animations"))
            value = animations;
        else if (group == kKdeGroup && key == QLatin1String("AnimationDurationFactor"))
            value = animationFactor;
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

} // namespace

TEST(DesktopPortal, TheSystemThemeFollowsTheDesktopsColourSchemeAndAnimationChoice)
{
    TempHome home;
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "the test command provides dbus-daemon";
    FakeSettingsPortal portal;
    portal.colorScheme = 1; // prefers dark
    portal.animations = false;
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-server"));
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    AppearanceManager& manager = AppearanceManager::shared();
    manager.setDesktopPreference(std::nullopt);
    manager.setReduceMotion(false);
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("system"));
    manager.followPortal(QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-client")));

    // The first answers arrive without blocking anything.
    EXPECT_TRUE(waitFor([&] { return manager.desktopPreference() == Appearance::Dark; }));
    EXPECT_EQ(manager.current(), Appearance::Dark);
    EXPECT_TRUE(waitFor([&] { return manager.reduceMotion(); })) << "animations off means reduce motion";

    struct Change {
        const char* what;
        QString group;
        QString key;
        QVariant value;
        std::optional<Appearance> desktop;
        bool reduceMotion;
    };
    const Change changes[] = {
        {"prefers light", kAppearanceGroup, QStringLiteral("color-scheme"), QVariant(uint(2)), Appearance::Light, true},
        {"animations on", kInterfaceGroup, QStringLiteral("enable-animations"), QVariant(true), Appearance::Light, false},
        {"no preference", kAppearanceGroup, QStringLiteral("color-scheme"), QVariant(uint(0)), std::nullopt, false},
        {"prefers dark", kAppearanceGroup, QStringLiteral("color-scheme"), QVariant(uint(1)), Appearance::Dark, false},
        // KDE serves its settings file's texts: a speed of 0 is instant, animations off.
        {"KDE instant animations", kKdeGroup, QStringLiteral("AnimationDurationFactor"), QVariant(QStringLiteral("0")),
         Appearance::Dark, true},
        {"KDE slower animations", kKdeGroup, QStringLiteral("AnimationDurationFactor"), QVariant(QStringLiteral("2")),
         Appearance::Dark, false},
    };
    for (const Change& c : changes) {
        portal.change(c.group, c.key, c.value);
        // The bus delivers in order: wait for the change, then check the rest stayed.
        EXPECT_TRUE(waitFor([&] { return manager.desktopPreference() == c.desktop && manager.reduceMotion() == c.reduceMotion; }))
            << c.what;
    }
    EXPECT_EQ(manager.current(), Appearance::Dark);

    // Another key of the group is not the colour scheme: the animation change sent after it shows
    // it has been delivered, and the scheme is still dark.
    portal.change(kAppearanceGroup, QStringLiteral("accent-color"), QVariant(uint(2)));
    portal.change(kInterfaceGroup, QStringLiteral("enable-animations"), QVariant(false));
    EXPECT_TRUE(waitFor([&] { return manager.reduceMotion(); }));
    EXPECT_EQ(manager.desktopPreference(), Appearance::Dark);

    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    EXPECT_EQ(manager.current(), Appearance::Light) << "a chosen theme outranks the desktop";

    manager.setDesktopPreference(std::nullopt);
    manager.setReduceMotion(false);
}

#include "DesktopPortal_test.moc"
