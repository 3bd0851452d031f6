#include "Settings/SettingsWindowStyle.h"

#include "Core/L10n.h"

#include <QWidget>

namespace SettingsWindowStyle {

Appearance appearanceFor(const QString& theme, Appearance appearance)
{
    if (theme == QLatin1String("dark"))
        return Appearance::Dark;
    if (theme == QLatin1String("system"))
        return appearance;
    return Appearance::Light;
}

QColor canvasColor(const QString& theme, Appearance appearance)
{
    return appearanceFor(theme, appearance) == Appearance::Dark ? QColor(0x17, 0x18, 0x1C) : QColor(0xF8, 0xF7, 0xF3);
}

QColor stripColor(const QString& theme, Appearance appearance)
{
    return appearanceFor(theme, appearance) == Appearance::Dark ? QColor(0x20, 0x22, 0x28) : QColor(0xF0, 0xF4, 0xF0);
}

void configure(QWidget* window, const QString& theme, Appearance appearance)
{
    if (!window)
        return;
    window->setWindowTitle(L10n::string(QStringLiteral("Morrowdial 设置")));
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, canvasColor(theme, appearance));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

} // namespace SettingsWindowStyle
