#include "ScreenTimeMonitor/Page/ScreenTimeCardFrame.h"

#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "UI/Appearance.h"
#include "UI/CardSurface.h"

#include <QPainter>


ScreenTimeCardFrame::ScreenTimeCardFrame(QWidget* parent) : QWidget(parent)
{
    // Lined up with the page's other cards: the shadow's room around the fill, 18 inside it.
    setContentsMargins(ScreenTimePageCard::shadowBleed() + QMargins(18, 18, 18, 18));
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

QRectF ScreenTimeCardFrame::fillRect() const
{
    return QRectF(rect().marginsRemoved(ScreenTimePageCard::shadowBleed()));
}

void ScreenTimeCardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CardSurface::paint(painter, fillRect(), ScreenTimePageCard::surfaceStyle());
}
