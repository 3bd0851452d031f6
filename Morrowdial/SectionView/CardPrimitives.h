#pragma once

#include "SectionView/CleanupVisuals.h"
#include "UI/Appearance.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

class EasedValue;
class FittedLabel;

class QLabel;
class QVariantAnimation;

// What the primitives draw, apart from the painting.
namespace CardPrimitiveModel {

// The share of the ring's arc: clamped to 0…1, and 0 for a value that is not a number.
double ringFraction(double value);
// Mint while a clean-up runs or has just completed, otherwise the tint.
QColor ringColor(const QColor& tint, bool isCleaning, bool cleanupCompleted);
// The label's size for a ring of `diameter`.
qreal ringLabelPixelSize(qreal diameter);
// Point i at x = width·i/(max(n,2)−1) and y = height·(0.9 − 0.78·value clamped to 0…1).
// A value that is not a number sits at the bottom line, like 0.
QList<QPointF> sparklinePoints(const QList<double>& values, qreal width, qreal height);

} // namespace CardPrimitiveModel

// A progress ring with its label centred: the circle inscribed in a frame of `diameter`, stroked
// 7 wide across it, so the widget is the diameter and the stroke. While a clean-up runs, the
// spinning clean-up arc lies 5 pixels outside the frame, over the ring's neighbours in its parent.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOuterMargin = 5;
    static constexpr qreal kStroke = 7;

    explicit ProgressRing(qreal diameter = 70, QWidget* parent = nullptr);
    ~ProgressRing() override;

    void setValue(double value);
    void setTint(const QColor& tint);
    void setLabel(const QString& label);
    void setDiameter(qreal diameter);
    void setCleaning(bool cleaning);
    void setCleanupCompleted(bool completed);
    // Whether value changes ease over 0.22 s (a card's ring) or land at once.
    void setAnimatesValue(bool animates) { m_animatesValue = animates; }

    double value() const { return m_value; }
    // The share of the arc drawn now; eases towards the value's share.
    double shownFraction() const;
    EasedValue* valueEasing() const { return m_shown; }
    QString label() const { return m_label; }
    bool isCleaning() const { return m_cleaning; }
    bool cleanupCompleted() const { return m_completed; }
    // The ring's frame within the widget, `diameter` wide and centred; the stroke reaches 3.5
    // beyond it.
    QRectF ringRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    MemoryCleanupRing* cleanupRing() const { return m_cleanupRing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void animateLook();
    void placeCleanupRing();

    double m_value = 0;
    bool m_animatesValue = false;
    EasedValue* m_shown;
    QColor m_tint;
    QString m_label;
    qreal m_diameter;
    bool m_cleaning = false;
    bool m_completed = false;
    qreal m_mintMix = 0; // 0 the tint, 1 mint; eased between the two
    QVariantAnimation* m_lookAnimation;
    QPointer<MemoryCleanupRing> m_cleanupRing;
};

// A looked-up label over a value shown verbatim; the value shrinks to `minimumScale`, then elides.
class LabelValueColumn : public QWidget {
    Q_OBJECT
public:
    LabelValueColumn(qreal valueSize, qreal minimumScale, int spacing, QWidget* parent = nullptr);

    // `labelKey` is a source text, looked up here.
    void setLabel(const QString& labelKey);
    void setValue(const QString& value);
    QString labelKey() const { return m_labelKey; }
    QString value() const;
    FittedLabel* valueLabel() const { return m_value; }

private:
    QString m_labelKey;
    FittedLabel* m_label;
    FittedLabel* m_value;
};

class SmallMetric : public LabelValueColumn {
    Q_OBJECT
public:
    explicit SmallMetric(QWidget* parent = nullptr);
    void set(const QString& labelKey, const QString& value);
};

// Two label/value columns side by side with a divider between them.
class MetricPair : public QWidget {
    Q_OBJECT
public:
    explicit MetricPair(QWidget* parent = nullptr);
    void set(const QString& firstLabel, const QString& firstValue, const QString& secondLabel, const QString& secondValue);
    LabelValueColumn* first() const { return m_first; }
    LabelValueColumn* second() const { return m_second; }

private:
    LabelValueColumn* m_first;
    LabelValueColumn* m_second;
};

// A 6-pixel dot with a soft halo of its own colour.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return QSize(12, 12); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// The placeholder for a value that does not exist: a title and a wrapping detail line.
class UnavailableMetric : public QWidget {
    Q_OBJECT
public:
    explicit UnavailableMetric(QWidget* parent = nullptr);
    void set(const QString& titleKey, const QString& detailKey);
    QString title() const;
    QString detail() const;

private:
    void applyColors();

    FittedLabel* m_title;
    QLabel* m_detail;
};

// A line of recent fractions over a soft band; it fills the space its parent gives it.
class HistorySparkline : public QWidget {
    Q_OBJECT
public:
    explicit HistorySparkline(QWidget* parent = nullptr);
    void setValues(const QList<double>& values);
    void setColor(const QColor& color);
    const QList<double>& values() const { return m_values; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_values;
    QColor m_color;
};
