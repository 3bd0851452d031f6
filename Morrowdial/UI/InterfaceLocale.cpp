#include "UI/InterfaceLocale.h"

#include "Core/AppLanguage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QApplication>
#include <QWidget>

InterfaceLocale::InterfaceLocale(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

InterfaceLocale::~InterfaceLocale()
{
    if (m_started)
        QLocale::setDefault(m_previousDefault);
}

void InterfaceLocale::start()
{
    if (m_started)
        return;
    m_started = true;
    m_previousDefault = QLocale();
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::appLanguage)
            apply();
    });
    apply();
}

void InterfaceLocale::apply()
{
    const QLocale locale = AppLanguage::sceneLanguage(m_defaults.string(SettingsKeys::appLanguage)).locale();
    QLocale::setDefault(locale);
    // A window keeps the locale it was made with; its children follow it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->locale() != locale)
            window->setLocale(locale);
    }
}
