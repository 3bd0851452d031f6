#include "ScreenTimeMonitor/Page/ScreenTimeControlColors.h"

#include "UI/OnePalette.h"

#include <QPalette>
#include <QWidget>

void applyScreenTimeControlColors(QWidget* widget, const ColorPair& window)
{
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor text = OnePalette::text().resolve(appearance);
    const QColor muted = OnePalette::muted().resolve(appearance);
    const QColor card = OnePalette::card().resolve(appearance);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, window.resolve(appearance));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, card);
    palette.setColor(QPalette::AlternateBase, card);
    palette.setColor(QPalette::Button, card);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    palette.setColor(QPalette::Disabled, QPalette::Text, muted);
    widget->setPalette(palette);
}
