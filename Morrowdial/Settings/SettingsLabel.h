#pragma once

#include "UI/PaletteLabel.h"

// A label drawn in a palette colour that follows the window's appearance.
class SettingsLabel : public PaletteLabel {
    Q_OBJECT
public:
    using PaletteLabel::PaletteLabel;
    // Wraps onto at most `lines` lines and cuts the rest; 0 means as many as needed.
    void setMaximumLines(int lines);
};
