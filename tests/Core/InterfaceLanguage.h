#pragma once

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

// Tests that compare interface texts choose the language themselves rather than depend on the
// machine's locale. Use inside a TempHome.
inline void chooseInterfaceLanguage(const QString& language)
{
    UserDefaults::standard().setString(SettingsKeys::appLanguage, language);
}

// Whether the English table is in effect; English text checks skip while it is not.
inline bool englishTableInEffect()
{
    return L10n::string(QStringLiteral("刚刚")) != QStringLiteral("刚刚");
}
