#pragma once

#include "Dashboard/DailyNote.h"

#include <QWidget>

class QLabel;
class QPainter;
class QRectF;

// The program's mascot: a rounded blue square with the paw mark, with a soft coral shadow when
// `shadowRadius` is above 0.
void paintMascot(QPainter& painter, const QRectF& rect, qreal cornerRadius, qreal shadowRadius = 0,
                 qreal shadowOffsetY = 0, qreal shadowOpacity = 0.18);

// The overview's greeting: the mascot beside the day's note on a warm gradient. When the mascot,
// the texts at their natural width and the padding do not fit side by side, the mascot goes
// above the texts.
class WelcomeBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int mascotSize = 86;
    static constexpr int padding = 22;
    static constexpr int rowSpacing = 22;
    static constexpr int columnSpacing = 16;

    explicit WelcomeBanner(const DailyNote& note = DailyNote::today(), QWidget* parent = nullptr);

    // Whether the one-row arrangement fits `width`.
    bool fitsInRow(int width) const;
    bool isRow() const { return m_row; }
    // The widest of the texts on one line.
    int textNaturalWidth() const;
    QLabel* noteLabel() const { return m_text; }
    QLabel* dateLine() const { return m_date; }
    QRect mascotRect() const { return m_mascotRect; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textHeight(int textWidth) const;
    void arrange();
    void applyColors();

    bool m_row = true;
    QRect m_mascotRect;
    QLabel* m_heading = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_date = nullptr;
};
