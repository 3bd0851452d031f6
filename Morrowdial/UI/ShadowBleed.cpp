#include "UI/ShadowBleed.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// As QLayout does for the widgets it adds: a child of the layout's widget, shown with it unless
// hidden on purpose.
void adopt(QLayout* layout, QWidget* widget)
{
    QWidget* parent = layout->parentWidget();
    if (!parent)
        return; // reparented with the layout when it is installed
    const bool show = parent->isVisible() && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
    if (widget->parentWidget() != parent)
        widget->setParent(parent);
    if (show)
        widget->show();
}

} // namespace

namespace ShadowBleed {

QMargins of(const CardSurfaceStyle& style)
{
    const int blur = int(std::ceil(std::max<qreal>(0, style.shadowBlur)));
    const int offset = int(std::ceil(style.shadowOffsetY));
    if (style.shadow.alpha() == 0 || blur == 0)
        return QMargins();
    return QMargins(blur, std::max(0, blur - offset), blur, std::max(0, blur + offset));
}

void addWidget(QBoxLayout* layout, QWidget* widget, const QMargins& bleed, int stretch)
{
    adopt(layout, widget);
    layout->addItem(new BleedWidgetItem(widget, bleed));
    layout->setStretch(layout->count() - 1, stretch);
}

void addWidget(QGridLayout* layout, QWidget* widget, int row, int column, const QMargins& bleed)
{
    adopt(layout, widget);
    layout->addItem(new BleedWidgetItem(widget, bleed), row, column);
}

void addContainer(QBoxLayout* layout, QWidget* container, const QMargins& bleed, int stretch)
{
    container->setContentsMargins(bleed);
    addWidget(layout, container, bleed, stretch);
}

} // namespace ShadowBleed

BleedWidgetItem::BleedWidgetItem(QWidget* widget, const QMargins& bleed)
    : QWidgetItem(widget)
    , m_bleed(bleed)
{
}

QSize BleedWidgetItem::less(QSize size) const
{
    const int width = size.width() >= QWIDGETSIZE_MAX ? size.width() : std::max(0, size.width() - m_bleed.left() - m_bleed.right());
    const int height = size.height() >= QWIDGETSIZE_MAX ? size.height() : std::max(0, size.height() - m_bleed.top() - m_bleed.bottom());
    return QSize(width, height);
}

QSize BleedWidgetItem::sizeHint() const
{
    return less(QWidgetItem::sizeHint());
}

QSize BleedWidgetItem::minimumSize() const
{
    return less(QWidgetItem::minimumSize());
}

QSize BleedWidgetItem::maximumSize() const
{
    return less(QWidgetItem::maximumSize());
}

int BleedWidgetItem::heightForWidth(int width) const
{
    const int height = QWidgetItem::heightForWidth(width + m_bleed.left() + m_bleed.right());
    return height < 0 ? height : std::max(0, height - m_bleed.top() - m_bleed.bottom());
}

int BleedWidgetItem::minimumHeightForWidth(int width) const
{
    const int height = QWidgetItem::minimumHeightForWidth(width + m_bleed.left() + m_bleed.right());
    return height < 0 ? height : std::max(0, height - m_bleed.top() - m_bleed.bottom());
}

void BleedWidgetItem::setGeometry(const QRect& rect)
{
    // Placed directly: QWidgetItem would bound the larger rectangle by the reduced maximum.
    if (!isEmpty())
        widget()->setGeometry(rect.marginsAdded(m_bleed));
}

QRect BleedWidgetItem::geometry() const
{
    return QWidgetItem::geometry().marginsRemoved(m_bleed);
}
