#include "UI/FittedText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

FittedText FittedText::fit(const QString& text, const QFont& font, qreal width, qreal minimumScale, Qt::TextElideMode mode)
{
    FittedText result{font, text};
    if (!(width > 0)) {
        result.text.clear();
        return result;
    }
    const qreal scale = std::isfinite(minimumScale) ? std::clamp<qreal>(minimumScale, 0.1, 1.0) : 1.0;
    const qreal basePixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > width && scale < 1.0 && basePixels > 0) {
        // Widths do not scale exactly with the size (hinting, rounding): step down until it fits.
        const int smallest = std::max(1, int(std::ceil(basePixels * scale)));
        int size = std::max(smallest, int(std::floor(basePixels * width / natural)));
        QFont smaller = font;
        smaller.setPixelSize(size);
        while (size > smallest && QFontMetricsF(smaller).horizontalAdvance(text) > width)
            smaller.setPixelSize(--size);
        result.font = smaller;
    }
    const QFontMetricsF metrics(result.font);
    if (metrics.horizontalAdvance(text) > width)
        result.text = metrics.elidedText(text, mode, width);
    return result;
}

FittedLabel::FittedLabel(QWidget* parent)
    : QWidget(parent)
    , m_font(font())
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void FittedLabel::setBaseFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

void FittedLabel::setMinimumScale(qreal scale)
{
    m_minimumScale = scale;
    update();
}

void FittedLabel::setColor(const QColor& color)
{
    m_color = color;
    m_colorPair.reset();
    update();
}

void FittedLabel::setColorPair(const ColorPair& pair)
{
    m_colorPair = pair;
    update();
}

void FittedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void FittedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    update();
}

FittedText FittedLabel::fitted() const
{
    return FittedText::fit(m_text, m_font, width(), m_minimumScale, m_elide);
}

QSize FittedLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
}

QSize FittedLabel::minimumSizeHint() const
{
    return QSize(0, int(std::ceil(QFontMetricsF(m_font).height())));
}

void FittedLabel::paintEvent(QPaintEvent*)
{
    const FittedText shown = fitted();
    QPainter painter(this);
    painter.setFont(shown.font);
    if (m_colorPair)
        painter.setPen(m_colorPair->resolve(AppearanceManager::shared().current()));
    else
        painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, shown.text);
}
