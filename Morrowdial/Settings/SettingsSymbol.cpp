#include "Settings/SettingsSymbol.h"

#include "UI/AppearanceColors.h"
#include "UI/SymbolIcon.h"

#include <QPainter>

SettingsSymbol::SettingsSymbol(const QString& symbol, const ColorPair& color, int side, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_color(color)
{
    setFixedSize(side, side);
}

void SettingsSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, rect(), m_symbol, AppearanceColors::resolve(m_color));
}
