#pragma once

#include "UI/Appearance.h"

#include <QLabel>

// Plain text in a colour pair that resolves again whenever the appearance changes. The colour
// stays the label's own inside a button, whose text role would otherwise win.
class PaletteLabel : public QLabel {
    Q_OBJECT
public:
    PaletteLabel(const QString& text, const QFont& font, const ColorPair& color, QWidget* parent = nullptr);
    void setColorPair(const ColorPair& color);
    ColorPair colorPair() const { return m_color; }
    // Sets the text only when it differs, so an unchanged text never relayouts.
    void setTextIfChanged(const QString& text);

private:
    void applyColor();
    ColorPair m_color;
};

// Gives `widget` its own text colour (the WindowText role of its palette).
void setTextColor(QWidget* widget, const QColor& color);
