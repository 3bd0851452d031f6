#include "Settings/SettingsLabel.h"

#include <QFontMetrics>

void SettingsLabel::setMaximumLines(int lines)
{
    setWordWrap(lines != 1);
    if (lines > 0)
        setMaximumHeight(QFontMetrics(font()).lineSpacing() * lines);
    else
        setMaximumHeight(QWIDGETSIZE_MAX);
}
