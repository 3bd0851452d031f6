#pragma once

#include "UI/Appearance.h"

class QWidget;

// Gives the widget and its standard controls (fields, buttons, pickers) the page's colours in the
// current appearance: `window` behind them, the card colour inside fields and buttons.
void applyScreenTimeControlColors(QWidget* widget, const ColorPair& window);
