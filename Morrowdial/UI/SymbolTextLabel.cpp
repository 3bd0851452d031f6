#include "UI/SymbolTextLabel.h"

#include "UI/FittedText.h"
#include "UI/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

SymbolTextLabel::SymbolTextLabel(QWidget* parent)
    : QWidget(parent)
    , m_font(font())
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SymbolTextLabel::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    updateGeometry();
    update();
}

void SymbolTextLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void SymbolTextLabel::setBaseFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

void SymbolTextLabel::setMinimumScale(qreal scale)
{
    m_minimumScale = scale;
    update();
}

void SymbolTextLabel::setColor(const QColor& color)
{
    m_color = color;
    m_colorPair.reset();
    update();
}

void SymbolTextLabel::setColorPair(const ColorPair& pair)
{
    m_colorPair = pair;
    update();
}

QColor SymbolTextLabel::color() const
{
    return m_colorPair ? m_colorPair->resolve(AppearanceManager::shared().current()) : m_color;
}

void SymbolTextLabel::setSymbolColor(const QColor& color)
{
    m_symbolColor = color;
    update();
}

void SymbolTextLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    update();
}

void SymbolTextLabel::setSpacing(qreal spacing)
{
    m_spacing = spacing;
    updateGeometry();
    update();
}

qreal SymbolTextLabel::symbolSide() const
{
    if (m_symbol.isEmpty())
        return 0;
    const qreal pixels = m_font.pixelSize() > 0 ? m_font.pixelSize() : QFontMetricsF(m_font).height() * 0.75;
    return std::ceil(pixels * 1.1);
}

QRectF SymbolTextLabel::textRect() const
{
    const qreal lead = m_symbol.isEmpty() ? 0 : symbolSide() + m_spacing;
    return QRectF(lead, 0, std::max<qreal>(0, width() - lead), height());
}

QSize SymbolTextLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const qreal lead = m_symbol.isEmpty() ? 0 : symbolSide() + m_spacing;
    const qreal h = std::max(metrics.height(), symbolSide());
    return QSize(int(std::ceil(lead + metrics.horizontalAdvance(m_text))) + 1, int(std::ceil(h)));
}

QSize SymbolTextLabel::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    const qreal lead = m_symbol.isEmpty() ? 0 : symbolSide() + m_spacing;
    return QSize(int(std::ceil(lead)) + 12, hint.height());
}

void SymbolTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!m_symbol.isEmpty()) {
        const qreal side = symbolSide();
        const QRectF box(0, (height() - side) / 2, side, side);
        SymbolIcon::paint(painter, box, m_symbol, m_symbolColor.isValid() ? m_symbolColor : color());
    }
    const QRectF area = textRect();
    const FittedText fitted = FittedText::fit(m_text, m_font, area.width(), m_minimumScale, m_elide);
    painter.setFont(fitted.font);
    painter.setPen(color());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fitted.text);
}
