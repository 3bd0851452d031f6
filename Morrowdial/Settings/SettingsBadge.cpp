#include "Settings/SettingsBadge.h"

#include "UI/AppearanceColors.h"
#include "UI/CardSurface.h"
#include "UI/SymbolIcon.h"

#include <QPainter>

SettingsBadge::SettingsBadge(const QString& symbol, const QColor& tint, int side, qreal radius, qreal symbolSize,
                             QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_radius(radius), m_symbolSize(symbolSize)
{
    setFixedSize(side, side);
}

void SettingsBadge::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void SettingsBadge::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void SettingsBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CardSurface::fillRounded(painter, rect(), m_radius, AppearanceColors::withOpacity(m_tint, 0.12));
    const QRectF symbolRect(QPointF(0, 0), QSizeF(m_symbolSize, m_symbolSize));
    SymbolIcon::paint(painter, symbolRect.translated(QRectF(rect()).center() - symbolRect.center()), m_symbol, m_tint);
}
