#pragma once

#include <QLocale>
#include <QObject>

class UserDefaults;

// The locale of the chosen interface language in every window: Chinese (China) for "zh-Hans",
// English (United States) for "en", the desktop's own for "system" or an unknown text. It becomes
// the default locale, which every window made later starts from, and the locale of every window
// open now, so that standard controls (the calendar's month and day names, the folder dialog's
// dates) speak the interface language rather than the desktop's. Follows "settings.appLanguage";
// the default locale in effect before start() comes back when this object goes.
class InterfaceLocale : public QObject {
    Q_OBJECT
public:
    explicit InterfaceLocale(UserDefaults& defaults, QObject* parent = nullptr);
    ~InterfaceLocale() override;

    // Applies the language chosen now and follows its changes. Harmless when repeated.
    void start();

private:
    void apply();

    UserDefaults& m_defaults;
    QLocale m_previousDefault;
    bool m_started = false;
};
