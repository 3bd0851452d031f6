#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;

// How many cards one layout shows: a tinted symbol tile beside the layout's title and the count
// line. The count is handed in anew whenever the stored layout changes.
class SurfaceSummaryCard : public QWidget {
    Q_OBJECT
public:
    // `title` is a Chinese source text.
    SurfaceSummaryCard(const QString& title, const QString& symbol, std::int64_t count, const QColor& tint,
                       QWidget* parent = nullptr);

    void setCount(std::int64_t count);
    std::int64_t count() const { return m_count; }
    QString countText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();

    QString m_symbol;
    QColor m_tint;
    std::int64_t m_count = 0;
    QWidget* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_countLine = nullptr;
};
