#include "ScreenTimeMonitor/Page/ScreenTimeIconStack.h"

#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"

#include <QPainter>

ScreenTimeIconStack::ScreenTimeIconStack(int size, int overlap, QWidget* parent)
    : QWidget(parent), m_size(size), m_overlap(overlap)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScreenTimeIconStack::setApps(const QList<ActivityApp>& apps)
{
    if (m_apps == apps)
        return;
    const bool resized = m_apps.size() != apps.size();
    m_apps = apps;
    if (resized)
        updateGeometry();
    update();
}

QSize ScreenTimeIconStack::sizeHint() const
{
    const int n = int(m_apps.size());
    return QSize(n == 0 ? 0 : m_size + (n - 1) * (m_size - m_overlap), m_size);
}

void ScreenTimeIconStack::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Later icons sit under earlier ones, so the first application stays whole.
    for (int i = int(m_apps.size()) - 1; i >= 0; --i)
        painter.drawPixmap(QPoint(i * (m_size - m_overlap), 0),
                           ScreenTimePageText::appIcon(m_apps[i], m_size, devicePixelRatioF()));
}
