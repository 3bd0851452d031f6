#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

enum class Appearance { Light, Dark };

// A colour that follows the appearance it is drawn in.
struct ColorPair {
    QColor light;
    QColor dark;

    QColor resolve(Appearance appearance) const { return appearance == Appearance::Dark ? dark : light; }
    friend bool operator==(const ColorPair&, const ColorPair&) = default;
};

// The appearance every window draws in: "settings.appTheme" ("light", "dark" or "system"), where
// "system" follows the desktop's colour scheme from the freedesktop settings portal, else the
// lightness of the desktop's palette. Also carries the desktop's reduce-motion preference: GNOME's
// animations switch, or KDE's animation speed set to instant.
class AppearanceManager : public QObject {
    Q_OBJECT
public:
    static AppearanceManager& shared();

    Appearance current() const;
    bool reduceMotion() const;
    // The desktop's own colour scheme, when the desktop says one.
    std::optional<Appearance> desktopPreference() const { return m_desktop; }
    // The lightness of the desktop's own palette, read when the manager was made: the program
    // later replaces the application palette with its own.
    Appearance desktopPaletteAppearance() const { return m_desktopPalette; }

    // The appearance for a stored theme text; an unknown text counts as "light", the default.
    static Appearance resolve(const QString& theme, std::optional<Appearance> desktop, Appearance paletteFallback);

    // Reads the colour scheme and the animation preference from the settings portal on `bus`
    // and follows its changes; the session bus from the start. Tests hand a private bus.
    void followPortal(QDBusConnection bus);
    // Whether the shared manager's reads of the portal still wait for their answers (2 s at
    // most); false while no manager has been made. An answer that comes once the program has
    // ended is left unfreed by libdbus: a test program, which runs no event loop at its end,
    // waits for them.
    static bool portalReadsPending();

    // Tests set what the desktop would say.
    void setDesktopPreference(std::optional<Appearance> preference);
    void setReduceMotion(bool reduce);
    // Follows the standard settings instance in use now, telling of a change of appearance that
    // brings. Tests that replace that instance (UserDefaults::resetSharedInstances) call it; it does
    // nothing while no manager has been made.
    static void followNewStandardSettings();

Q_SIGNALS:
    void changed();
    // The desktop's colour scheme changed, whether or not the program's own appearance follows it.
    void desktopPreferenceChanged();

private:
    AppearanceManager();
    void applyPortalValue(const QString& group, const QString& key, const QVariant& value);

    std::optional<Appearance> m_desktop;
    Appearance m_desktopPalette = Appearance::Light;
    bool m_reduceMotion = false;
    // What each desktop's own setting says; either asks for reduced motion.
    bool m_gnomeReducesMotion = false;
    bool m_kdeReducesMotion = false;
    Appearance m_last = Appearance::Light;
    QMetaObject::Connection m_settingsConnection;
    int m_portalReadsPending = 0;

private Q_SLOTS:
    void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
    void onSettingsChanged(const QString& key);
};
