#include "UI/InterfaceLocale.h"

#include "Core/AppLanguage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

QLocale InterfaceLocale::chosen(const UserDefaults& defaults)
{
    return AppLanguage::sceneLanguage(defaults.string(SettingsKeys::appLanguage)).locale();
}

void InterfaceLocale::setDefaultAtStart(const UserDefaults& defaults)
{
    QLocale::setDefault(chosen(defaults));
}

InterfaceLocale::InterfaceLocale(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

void InterfaceLocale::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::appLanguage)
            apply();
    });
    // A window made after a change starts from the default locale of the start: it gets the
    // chosen one when it is shown.
    qApp->installEventFilter(this);
    apply();
}

void InterfaceLocale::apply()
{
    m_locale = chosen(m_defaults);
    // A window keeps the locale it was made with; its children follow it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->locale() != m_locale)
            window->setLocale(m_locale);
    }
}

bool InterfaceLocale::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->locale() != m_locale)
            widget->setLocale(m_locale);
    }
    return QObject::eventFilter(watched, event);
}
