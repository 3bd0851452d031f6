#include "UI/HostOverlay.h"

#include <QEvent>

HostOverlay::HostOverlay(QWidget* host) : QWidget(host)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    host->installEventFilter(this);
}

void HostOverlay::cover()
{
    setGeometry(parentWidget()->rect());
    raise();
    show();
}

bool HostOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
