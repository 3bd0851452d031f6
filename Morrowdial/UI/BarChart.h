#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

// What a bar chart shows: one column per bar, labels under chosen columns, an optional value
// axis with explicit ticks, and a text over the plot when there is nothing to show.
struct BarChartModel {
    struct Bar {
        double value = 0; // drawn from zero; values that are not finite or below zero draw nothing
        QColor color;
    };
    struct AxisLabel {
        int column = 0;
        QString text;
    };

    QList<Bar> bars;
    QList<AxisLabel> xLabels;
    // Ticks of the value axis; empty hides the axis (no labels, no grid).
    QList<double> yTicks;
    QString yAxisTitle;
    // The value at the top of the plot; 0 means the largest of the bars and ticks.
    double yMaximum = 0;
    QString emptyText; // shown centred when `showEmptyText` is true
    bool showEmptyText = false;

    qreal barCornerRadius = 3;
    qreal barWidthFraction = 0.6; // share of a column taken by its bar
    QColor plotBackground;        // invalid: none
    qreal plotCornerRadius = 10;
    QFont labelFont;
    QColor labelColor;
    QFont emptyFont;
    QColor emptyColor;
};

// Round tick values from 0 to at least `maximum`, about `count` of them.
QList<double> niceTicks(double maximum, int count = 4);

// Where a chart's parts lie in a widget of `size`: the plot, the value axis's title over the axis
// and each tick's label centred on its grid line. The top tick's label sits on the plot's top edge,
// so the plot starts low enough for it to stand whole under the title, `titleGap` apart.
struct BarChartLayout {
    static constexpr qreal titleGap = 2;

    QRectF plot;
    QRectF yTitle;               // empty without a title or ticks
    QList<QRectF> yTickLabels;   // one per tick of the model, in order
    qreal yAxisWidth = 0;        // the labels' column left of the plot
    qreal xLabelHeight = 0;      // the row of labels under the plot

    static BarChartLayout make(const BarChartModel& model, const QSizeF& size);
};

class BarChart : public QWidget {
    Q_OBJECT
public:
    explicit BarChart(QWidget* parent = nullptr);

    void setModel(const BarChartModel& model);
    const BarChartModel& model() const { return m_model; }

    // The plot area (bars), in widget coordinates.
    QRectF plotRect() const;
    // The column under a point of the widget; none outside the plot area's horizontal extent.
    std::optional<int> columnAt(const QPointF& point) const;
    // The rectangle a bar is drawn in (zero height for an empty bar).
    QRectF barRect(int column) const;

Q_SIGNALS:
    void columnClicked(int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double scaleMaximum() const;

    BarChartModel m_model;
};
