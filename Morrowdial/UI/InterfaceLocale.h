#pragma once

#include <QLocale>
#include <QObject>

class UserDefaults;

// The locale of the chosen interface language in every window: Chinese (China) for "zh-Hans",
// English (United States) for "en", the desktop's own for "system" or an unknown text, so that
// standard controls (the calendar's month and day names, the folder dialog's dates) speak the
// interface language rather than the desktop's.
//
// The default locale is set once, at start, before the program's threads run: QLocale::setDefault
// is not safe while other threads make locales. A later change of language goes to every window
// open then and to every window shown afterwards; text the program formats itself is given its
// locale where it is formatted.
class InterfaceLocale : public QObject {
    Q_OBJECT
public:
    // The chosen language's locale, as stored in `defaults` now.
    static QLocale chosen(const UserDefaults& defaults);
    // Makes the chosen language's locale the default one. Only at start.
    static void setDefaultAtStart(const UserDefaults& defaults);

    explicit InterfaceLocale(UserDefaults& defaults, QObject* parent = nullptr);

    // Gives the open windows the chosen language's locale and follows its changes. Harmless when
    // repeated.
    void start();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    UserDefaults& m_defaults;
    QLocale m_locale;
    bool m_started = false;
};
