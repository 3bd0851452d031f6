#include "UI/BarChart.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

bool drawable(double value)
{
    return std::isfinite(value) && value > 0;
}

// The value at the top of the plot: the model's own, else the largest of the bars and ticks.
double scaleMaximumOf(const BarChartModel& model)
{
    if (std::isfinite(model.yMaximum) && model.yMaximum > 0)
        return model.yMaximum;
    double top = 0;
    for (const auto& bar : model.bars)
        if (drawable(bar.value))
            top = std::max(top, bar.value);
    for (double tick : model.yTicks)
        if (std::isfinite(tick))
            top = std::max(top, tick);
    return top;
}

QString tickText(double value)
{
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 3);
}

} // namespace

QList<double> niceTicks(double maximum, int count)
{
    if (!std::isfinite(maximum) || maximum <= 0)
        return {0.0};
    count = std::max(1, count);
    const double rough = maximum / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= rough)
            break;
    }
    QList<double> ticks;
    for (double v = 0; ticks.size() < 64; v += step) {
        ticks.append(v);
        if (v >= maximum)
            break;
    }
    return ticks;
}

BarChart::BarChart(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void BarChart::setModel(const BarChartModel& model)
{
    m_model = model;
    update();
}

double BarChart::scaleMaximum() const
{
    return scaleMaximumOf(m_model);
}

BarChartLayout BarChartLayout::make(const BarChartModel& model, const QSizeF& size)
{
    BarChartLayout layout;
    const QFontMetricsF metrics(model.labelFont);
    const qreal line = metrics.height();
    if (!model.xLabels.isEmpty())
        layout.xLabelHeight = line + 4;
    qreal top = 0;
    if (!model.yTicks.isEmpty()) {
        qreal widest = 0;
        for (double tick : model.yTicks)
            widest = std::max(widest, metrics.horizontalAdvance(tickText(tick)));
        layout.yAxisWidth = widest + 6;
        if (!model.yAxisTitle.isEmpty()) {
            layout.yTitle = QRectF(0, 0, metrics.horizontalAdvance(model.yAxisTitle), line);
            top = line + titleGap;
        }
        // Half the top tick's label stands above the plot.
        top += line / 2;
    }
    layout.plot = QRectF(layout.yAxisWidth, top, std::max<qreal>(0, size.width() - layout.yAxisWidth),
                         std::max<qreal>(0, size.height() - layout.xLabelHeight - top));

    const double maximum = scaleMaximumOf(model);
    for (double tick : model.yTicks) {
        const double fraction = std::isfinite(tick) && maximum > 0 ? std::clamp(tick / maximum, 0.0, 1.0) : 0.0;
        const qreal y = layout.plot.bottom() - layout.plot.height() * fraction;
        layout.yTickLabels.append(QRectF(0, y - line / 2, std::max<qreal>(0, layout.yAxisWidth - 4), line));
    }
    return layout;
}

QRectF BarChart::plotRect() const
{
    return BarChartLayout::make(m_model, size()).plot;
}

std::optional<int> BarChart::columnAt(const QPointF& point) const
{
    const QRectF plot = plotRect();
    const int columns = int(m_model.bars.size());
    if (columns == 0 || plot.width() <= 0 || point.x() < plot.left() || point.x() >= plot.right())
        return std::nullopt;
    const int column = int((point.x() - plot.left()) / (plot.width() / columns));
    return std::clamp(column, 0, columns - 1);
}

QRectF BarChart::barRect(int column) const
{
    const QRectF plot = plotRect();
    const int columns = int(m_model.bars.size());
    if (column < 0 || column >= columns || plot.width() <= 0)
        return QRectF();
    const qreal columnWidth = plot.width() / columns;
    const qreal barWidth = std::max<qreal>(1, columnWidth * std::clamp<qreal>(m_model.barWidthFraction, 0.05, 1.0));
    const double top = scaleMaximum();
    const double value = m_model.bars.at(column).value;
    const qreal h = drawable(value) && top > 0 ? plot.height() * std::min(1.0, value / top) : 0;
    const qreal x = plot.left() + column * columnWidth + (columnWidth - barWidth) / 2;
    return QRectF(x, plot.bottom() - h, barWidth, h);
}

void BarChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BarChartLayout layout = BarChartLayout::make(m_model, size());
    const QRectF plot = layout.plot;
    const QColor labelColor = m_model.labelColor.isValid() ? m_model.labelColor : palette().color(QPalette::PlaceholderText);

    QPainterPath plotShape;
    if (m_model.plotBackground.isValid()) {
        plotShape.addRoundedRect(plot, m_model.plotCornerRadius, m_model.plotCornerRadius);
        painter.fillPath(plotShape, m_model.plotBackground);
    }

    painter.setFont(m_model.labelFont);
    const double top = scaleMaximum();
    if (!m_model.yTicks.isEmpty() && top > 0) {
        QColor grid = labelColor;
        grid.setAlphaF(0.18);
        for (qsizetype i = 0; i < m_model.yTicks.size(); ++i) {
            const double tick = m_model.yTicks.at(i);
            if (!std::isfinite(tick))
                continue;
            const QRectF label = layout.yTickLabels.at(i);
            const qreal y = label.center().y();
            painter.setPen(QPen(grid, 0.5));
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            painter.setPen(labelColor);
            painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, tickText(tick));
        }
        if (!layout.yTitle.isEmpty()) {
            painter.setPen(labelColor);
            painter.drawText(layout.yTitle, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, m_model.yAxisTitle);
        }
    }

    painter.save();
    painter.setPen(Qt::NoPen);
    // A rounded plot cuts off what of the bars reaches into its corners.
    if (!plotShape.isEmpty())
        painter.setClipPath(plotShape);
    for (int i = 0; i < m_model.bars.size(); ++i) {
        const QRectF r = barRect(i);
        if (r.height() <= 0)
            continue;
        const qreal radius = std::min({m_model.barCornerRadius, r.width() / 2, r.height() / 2});
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        painter.fillPath(path, m_model.bars.at(i).color);
    }
    painter.restore();

    if (!m_model.xLabels.isEmpty() && !m_model.bars.isEmpty()) {
        painter.setPen(labelColor);
        const qreal columnWidth = plot.width() / m_model.bars.size();
        const QFontMetricsF metrics(m_model.labelFont);
        for (const auto& label : m_model.xLabels) {
            if (label.column < 0 || label.column >= m_model.bars.size())
                continue;
            const qreal textWidth = metrics.horizontalAdvance(label.text);
            const qreal centre = plot.left() + (label.column + 0.5) * columnWidth;
            qreal left = std::clamp(centre - textWidth / 2, 0.0, std::max<qreal>(0, width() - textWidth));
            painter.drawText(QRectF(left, plot.bottom() + 2, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                             label.text);
        }
    }

    if (m_model.showEmptyText && !m_model.emptyText.isEmpty()) {
        painter.setFont(m_model.emptyFont);
        painter.setPen(m_model.emptyColor.isValid() ? m_model.emptyColor : labelColor);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_model.emptyText);
    }
}

void BarChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto column = columnAt(event->position()))
        Q_EMIT columnClicked(*column);
}
