#include "Settings/SettingsLabel.h"

#include "UI/BalancedWrap.h"

#include <QFontMetrics>

SettingsLabel::SettingsLabel(const QString& text, const QFont& font, const ColorPair& color, QWidget* parent)
    : PaletteLabel(text, font, color, parent)
{
    BalancedWrap::apply(this);
}

void SettingsLabel::setMaximumLines(int lines)
{
    setWordWrap(lines != 1);
    if (lines > 0)
        setMaximumHeight(QFontMetrics(font()).lineSpacing() * lines);
    else
        setMaximumHeight(QWIDGETSIZE_MAX);
}
