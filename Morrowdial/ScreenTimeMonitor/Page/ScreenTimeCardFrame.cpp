#include "ScreenTimeMonitor/Page/ScreenTimeCardFrame.h"

#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "UI/Appearance.h"
#include "UI/CardSurface.h"

#include <QPainter>

#include <cmath>

ScreenTimeCardFrame::ScreenTimeCardFrame(QWidget* parent) : QWidget(parent)
{
    // Lined up with the page's other cards: full width, shadow room below the fill only.
    setContentsMargins(18, 18, 18, 18 + shadowMargin());
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

int ScreenTimeCardFrame::shadowMargin()
{
    return int(std::ceil(CardSurface::shadowMargin(ScreenTimePageCard::surfaceStyle())));
}

QRectF ScreenTimeCardFrame::fillRect() const
{
    return QRectF(rect()).adjusted(0, 0, 0, -shadowMargin());
}

void ScreenTimeCardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CardSurface::paint(painter, fillRect(), ScreenTimePageCard::surfaceStyle());
}
