#include "ScreenTimeMonitor/Page/ScreenTimeIconStack.h"

#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"

#include <QPainter>

#include <algorithm>

ScreenTimeIconStack::ScreenTimeIconStack(int size, int overlap, QWidget* parent)
    : QWidget(parent), m_size(size), m_overlap(overlap)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScreenTimeIconStack::setApps(const QList<ActivityApp>& apps, const QStringList& initials)
{
    QList<std::optional<QIcon>> icons;
    icons.reserve(apps.size());
    for (const ActivityApp& app : apps)
        icons.append(ActivityIconCache::image(app.id));
    const auto sameIcon = [](const std::optional<QIcon>& a, const std::optional<QIcon>& b) {
        return a.has_value() == b.has_value() && (!a || a->cacheKey() == b->cacheKey());
    };
    if (m_apps == apps && m_initials == initials
        && std::equal(icons.begin(), icons.end(), m_icons.begin(), m_icons.end(), sameIcon))
        return;
    const bool resized = m_apps.size() != apps.size();
    m_apps = apps;
    m_initials = initials;
    m_icons = std::move(icons);
    if (resized)
        updateGeometry();
    update();
}

QStringList ScreenTimeIconStack::initials() const
{
    QStringList letters;
    for (qsizetype i = 0; i < m_apps.size(); ++i) {
        letters.append(i < m_initials.size() ? m_initials.at(i)
                                             : ScreenTimePageText::placeholderInitials(m_apps.at(i).name));
    }
    return letters;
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
    for (int i = int(m_icons.size()) - 1; i >= 0; --i) {
        const std::optional<QString> initials = i < m_initials.size() ? std::optional(m_initials.at(i)) : std::nullopt;
        painter.drawPixmap(QPoint(i * (m_size - m_overlap), 0),
                           ScreenTimePageText::iconPixmap(m_icons[i], m_size, devicePixelRatioF(), m_apps[i].name, initials));
    }
}
