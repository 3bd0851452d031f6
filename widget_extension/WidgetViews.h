#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <QList>

#include <functional>
#include <optional>

class QPainter;

namespace widget {

// The small kit both widgets are drawn from. Each view is a plain value built from its fields;
// it looks its texts up through WidgetLanguage when it draws, so callers pass source strings.

// The system font at a pixel size and weight, with a CJK fallback so Chinese text renders; in
// English a Latin face first, whatever the desktop's default is (a Chinese desktop's is CJK).
QFont widgetFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The face of the gallery's texts, chosen as the main program chooses its own: the Latin family
// first in English, the CJK family first in Chinese.
QFont interfaceFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The height of one line of text at a pixel size, the same for every script.
qreal lineHeight(qreal pixelSize);

// Draws a named symbol ("waveform.path.ecg", "sparkles") tinted, fitted into a square box.
// Unknown names draw nothing.
void paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& tint);

// One child of a vertical stack: a fixed height, or a flexible space of at least minHeight. The
// stack's spacing goes between every two neighbours, flexible spaces included. The flexible
// spaces share the height left over equally, none below its minimum. A stack that does not fill
// its rect (no flexible space) or does not fit it is centred in it, as the widget centres its
// content.
struct StackItem {
    qreal height = 0;
    bool flexible = false;
    std::function<void(QPainter&, const QRectF&)> paint;

    static StackItem fixed(qreal height, std::function<void(QPainter&, const QRectF&)> paint)
    {
        return {height, false, std::move(paint)};
    }
    static StackItem space(qreal minHeight) { return {minHeight, true, {}}; }
};
// The rect of every child, top to bottom, each as wide as the stack.
QList<QRectF> layoutVertically(const QRectF& rect, const QList<StackItem>& items, qreal spacing);
void paintVertically(QPainter& painter, const QRectF& rect, const QList<StackItem>& items, qreal spacing);

struct WidgetHeader {
    QString title;
    QString symbol;
    QColor tint;

    static constexpr qreal kHeight = 24;
    void paint(QPainter& painter, const QRectF& rect) const;
};

struct WidgetRing {
    QString label;
    double value = 0;
    QColor tint;

    // The gauge's side. A larger gauge (the large system-vitals widget's) thickens its line and
    // enlarges its number in proportion; the label keeps its size.
    qreal gauge = kGauge;

    static constexpr qreal kGauge = 52;
    static constexpr qreal kLineWidth = 6;
    static qreal height(qreal gauge = kGauge);
    // The ring is centred in the rect's width, the gauge at its top.
    void paint(QPainter& painter, const QRectF& rect) const;
};

struct LimitBar {
    QString title;
    std::optional<double> value;

    static constexpr qreal kBarHeight = 6;
    static qreal height();
    void paint(QPainter& painter, const QRectF& rect) const;
};

struct WidgetEmptyState {
    QString symbol;
    QString title;
    QString detail;

    static constexpr qreal kInset = 14;
    // Fills the whole widget rect, its stack centred inside the inset frame.
    void paint(QPainter& painter, const QRectF& widgetRect) const;
};

} // namespace widget
