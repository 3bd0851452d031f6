#include "WidgetBundle.h"

#include "AgentTokensWidgetView.h"
#include "SystemVitalsWidgetView.h"
#include "WidgetLanguage.h"
#include "WidgetPalette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace widget {

QString WidgetConfiguration::displayName() const
{
    return WidgetLanguage::string(displayNameKey);
}

QString WidgetConfiguration::description() const
{
    return WidgetLanguage::string(descriptionKey);
}

WidgetEnvironment WidgetConfiguration::environment(WidgetFamily family)
{
    return {family, WidgetLanguage::locale()};
}

void WidgetConfiguration::paintContent(QPainter& painter, const QRectF& rect, const MonitorTimelineEntry& entry,
    WidgetFamily family) const
{
    const WidgetLanguage::ReadOnce language;
    const WidgetEnvironment environment = WidgetConfiguration::environment(family);
    switch (content) {
    case Content::SystemVitals:
        SystemVitalsWidgetView{entry, environment}.paint(painter, rect);
        break;
    case Content::AgentTokens:
        AgentTokensWidgetView{entry, environment}.paint(painter, rect);
        break;
    }
}

void WidgetConfiguration::paint(QPainter& painter, const QRectF& rect, const MonitorTimelineEntry& entry,
    WidgetFamily family) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, kWidgetCornerRadius, kWidgetCornerRadius);
    painter.fillPath(shape, background);
    painter.setClipPath(shape);
    paintContent(painter, rect, entry, family);
    painter.restore();
}

QImage WidgetConfiguration::render(const MonitorTimelineEntry& entry, WidgetFamily family, qreal devicePixelRatio) const
{
    const QSize logical = WidgetFamilies::size(family);
    QImage image(QSize(qCeil(logical.width() * devicePixelRatio), qCeil(logical.height() * devicePixelRatio)),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(QPointF(0, 0), QSizeF(logical)), entry, family);
    painter.end();
    return image;
}

WidgetConfiguration SystemVitalsWidget::configuration()
{
    return {kind, QStringLiteral("系统资源"), QStringLiteral("快速查看 CPU、内存、磁盘和电量。"),
        {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}, WidgetPalette::background(),
        WidgetConfiguration::Content::SystemVitals};
}

WidgetConfiguration AgentTokensWidget::configuration()
{
    return {kind, QStringLiteral("Agent Token"), QStringLiteral("查看 8 个本地 Agent 的 Token 用量。"),
        {WidgetFamily::systemSmall, WidgetFamily::systemMedium}, WidgetPalette::warmBackground(),
        WidgetConfiguration::Content::AgentTokens};
}

namespace MorrowdialWidgets {

QList<WidgetConfiguration> widgets()
{
    return {SystemVitalsWidget::configuration(), AgentTokensWidget::configuration()};
}

std::optional<WidgetConfiguration> find(const QString& kind)
{
    for (const WidgetConfiguration& w : widgets()) {
        if (w.kind == kind || w.kind == QStringLiteral("Morrowdial.") + kind)
            return w;
    }
    return std::nullopt;
}

} // namespace MorrowdialWidgets
} // namespace widget
