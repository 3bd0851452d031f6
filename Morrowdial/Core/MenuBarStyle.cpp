#include "Core/MenuBarStyle.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

namespace {

struct StyleEntry {
    MenuBarStyle style;
    const char* rawValue;
    const char* title;
};

constexpr StyleEntry kStyles[] = {
    {MenuBarStyle::metrics, "metrics", "图标与数字"},
    {MenuBarStyle::systemTrio, "systemTrio", "系统三合一"},
    {MenuBarStyle::resourceTrio, "resourceTrio", "资源三合一"},
    {MenuBarStyle::symbol, "symbol", "简约图标"},
};

const StyleEntry& entry(MenuBarStyle style)
{
    for (const StyleEntry& candidate : kStyles) {
        if (candidate.style == style)
            return candidate;
    }
    return kStyles[1];
}

} // namespace

namespace MenuBarStyles {

QString rawValue(MenuBarStyle style)
{
    return QString::fromLatin1(entry(style).rawValue);
}

std::optional<MenuBarStyle> fromRawValue(const QString& rawValue)
{
    for (const StyleEntry& candidate : kStyles) {
        if (rawValue == QLatin1String(candidate.rawValue))
            return candidate.style;
    }
    return std::nullopt;
}

QString title(MenuBarStyle style)
{
    return L10n::string(QString::fromUtf8(entry(style).title));
}

MenuBarStyle resolve(const std::optional<QString>& stored)
{
    const std::optional<MenuBarStyle> parsed = fromRawValue(stored.value_or(SettingsKeys::defaultMenuBarStyle));
    return parsed.value_or(MenuBarStyle::systemTrio);
}

MenuBarStyle stored(const UserDefaults* defaults)
{
    const UserDefaults& source = defaults ? *defaults : UserDefaults::standard();
    return resolve(source.string(SettingsKeys::menuBarStyle));
}

} // namespace MenuBarStyles
