#include "Core/AppLanguage.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Core/WidgetCenter.h"

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& rawValue)
{
    for (AppLanguage language : allCases()) {
        if (language.rawValue() == rawValue)
            return language;
    }
    return std::nullopt;
}

AppLanguage AppLanguage::selected()
{
    const std::optional<QString> stored = UserDefaults::standard().string(SettingsKeys::appLanguage);
    if (!stored)
        return simplifiedChinese;
    return fromRawValue(*stored).value_or(simplifiedChinese);
}

AppLanguage AppLanguage::sceneLanguage()
{
    return sceneLanguage(UserDefaults::standard().string(SettingsKeys::appLanguage));
}

AppLanguage AppLanguage::sceneLanguage(const std::optional<QString>& storedText)
{
    return fromRawValue(storedText.value_or(SettingsKeys::defaultAppLanguage)).value_or(system);
}

QList<AppLanguage> AppLanguage::allCases()
{
    return {system, simplifiedChinese, english};
}

void AppLanguage::didSelect(const QString& rawValue)
{
    if (UserDefaults* group = UserDefaults::suite(SettingsKeys::sharedSuiteName))
        group->setString(SettingsKeys::sharedLanguageKey, rawValue);
    WidgetCenter::reloadAllTimelines();
}

QString AppLanguage::rawValue() const
{
    switch (m_case) {
    case system:
        return QStringLiteral("system");
    case simplifiedChinese:
        return QStringLiteral("zh-Hans");
    case english:
        return QStringLiteral("en");
    }
    return QString();
}

QLocale AppLanguage::locale() const
{
    switch (m_case) {
    case system:
        return QLocale::system();
    case simplifiedChinese:
        return QLocale(QStringLiteral("zh-Hans"));
    case english:
        return QLocale(QStringLiteral("en"));
    }
    return QLocale::system();
}
