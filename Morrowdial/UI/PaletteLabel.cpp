#include "UI/PaletteLabel.h"

PaletteLabel::PaletteLabel(const QString& text, const QFont& font, const ColorPair& color, QWidget* parent)
    : QLabel(text, parent), m_color(color)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setForegroundRole(QPalette::WindowText);
    applyColor();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &PaletteLabel::applyColor);
}

void PaletteLabel::setColorPair(const ColorPair& color)
{
    m_color = color;
    applyColor();
}

void PaletteLabel::setTextIfChanged(const QString& value)
{
    if (text() != value)
        setText(value);
}

void PaletteLabel::applyColor()
{
    setTextColor(this, m_color.resolve(AppearanceManager::shared().current()));
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}
