#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <optional>

// The interface language the user chose. Stateless: every call reads the setting again.
class AppLanguage {
public:
    enum Case { system, simplifiedChinese, english };

    constexpr AppLanguage(Case value) : m_case(value) {}

    // Exact, case-sensitive match against "system", "zh-Hans" and "en"; anything else is nothing.
    static std::optional<AppLanguage> fromRawValue(const QString& rawValue);

    // The stored choice of the standard settings, read on every call; an absent or unknown text
    // is Simplified Chinese.
    static AppLanguage selected();

    // The language whose locale the windows use. They bind the stored text with the default
    // "zh-Hans" and take an unknown text for the system language, unlike selected().
    static AppLanguage sceneLanguage();
    static AppLanguage sceneLanguage(const std::optional<QString>& storedText);

    // In the order the settings page offers them.
    static QList<AppLanguage> allCases();

    // Called after a choice was stored in the standard settings (and once at launch): mirrors the
    // raw value into the group suite for the widget program and asks it to reload. Never writes
    // the standard settings.
    static void didSelect(const QString& rawValue);

    constexpr operator Case() const { return m_case; }
    constexpr Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The desktop's current locale for `system`, else the locale of the raw value.
    QLocale locale() const;

private:
    Case m_case;
};

inline size_t qHash(AppLanguage language, size_t seed = 0) noexcept
{
    return qHash(language.rawValue(), seed);
}
