#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in one row when they fit the width, otherwise one below the other,
// leading-aligned. The row's items are vertically centred.
class ScreenTimeFirstFitLayout : public QLayout {
public:
    ScreenTimeFirstFitLayout(int rowSpacing, int columnSpacing, QWidget* parent = nullptr);
    ~ScreenTimeFirstFitLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // Whether the items fit side by side in `width` (without margins).
    bool fitsInRow(int width) const;

private:
    QList<QLayoutItem*> visibleItems() const;
    int rowWidth() const;

    QList<QLayoutItem*> m_items;
    int m_rowSpacing;
    int m_columnSpacing;
};
