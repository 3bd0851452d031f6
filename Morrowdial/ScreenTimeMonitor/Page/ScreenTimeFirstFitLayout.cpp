#include "ScreenTimeMonitor/Page/ScreenTimeFirstFitLayout.h"

#include <algorithm>

ScreenTimeFirstFitLayout::ScreenTimeFirstFitLayout(int rowSpacing, int columnSpacing, QWidget* parent)
    : QLayout(parent), m_rowSpacing(rowSpacing), m_columnSpacing(columnSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ScreenTimeFirstFitLayout::~ScreenTimeFirstFitLayout()
{
    qDeleteAll(m_items);
}

void ScreenTimeFirstFitLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ScreenTimeFirstFitLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* ScreenTimeFirstFitLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QLayoutItem*> ScreenTimeFirstFitLayout::visibleItems() const
{
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            items.append(item);
    return items;
}

int ScreenTimeFirstFitLayout::rowWidth() const
{
    const QList<QLayoutItem*> items = visibleItems();
    int width = 0;
    for (QLayoutItem* item : items)
        width += item->sizeHint().width();
    return width + std::max<int>(0, int(items.size()) - 1) * m_columnSpacing;
}

bool ScreenTimeFirstFitLayout::fitsInRow(int width) const
{
    return rowWidth() <= width;
}

QSize ScreenTimeFirstFitLayout::sizeHint() const
{
    int height = 0;
    for (QLayoutItem* item : visibleItems())
        height = std::max(height, item->sizeHint().height());
    return QSize(rowWidth(), height);
}

QSize ScreenTimeFirstFitLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem* item : visibleItems())
        width = std::max(width, item->minimumSize().width());
    return QSize(width, heightForWidth(width));
}

int ScreenTimeFirstFitLayout::heightForWidth(int width) const
{
    const QList<QLayoutItem*> items = visibleItems();
    if (fitsInRow(width))
        return sizeHint().height();
    int height = 0;
    for (QLayoutItem* item : items)
        height += item->sizeHint().height();
    return height + std::max<int>(0, int(items.size()) - 1) * m_rowSpacing;
}

void ScreenTimeFirstFitLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem*> items = visibleItems();
    if (fitsInRow(rect.width())) {
        const int height = sizeHint().height();
        int x = rect.x();
        for (QLayoutItem* item : items) {
            const QSize size = item->sizeHint();
            item->setGeometry(QRect(x, rect.y() + (height - size.height()) / 2, size.width(), size.height()));
            x += size.width() + m_columnSpacing;
        }
        return;
    }
    int y = rect.y();
    for (QLayoutItem* item : items) {
        const QSize size = item->sizeHint();
        item->setGeometry(QRect(rect.x(), y, std::min(size.width(), rect.width()), size.height()));
        y += size.height() + m_rowSpacing;
    }
}
