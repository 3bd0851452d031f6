#pragma once

#include "UI/PaletteLabel.h"

// A label drawn in a palette colour that follows the window's appearance. Wrapped, its lines are
// of even length (BalancedWrap), so that a description never ends on a lone word.
class SettingsLabel : public PaletteLabel {
    Q_OBJECT
public:
    SettingsLabel(const QString& text, const QFont& font, const ColorPair& color, QWidget* parent = nullptr);
    // Wraps onto at most `lines` lines and cuts the rest; 0 means as many as needed.
    void setMaximumLines(int lines);
};
