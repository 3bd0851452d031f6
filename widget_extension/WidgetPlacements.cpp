#include "WidgetPlacements.h"

#include "GroupSuite.h"
#include "WidgetBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

namespace widget::WidgetPlacements {

QString defaultPath()
{
    return GroupSuite::configHome() + QStringLiteral("/com.qvr.Morrowdial.Widgets/placements.json");
}

std::optional<QList<WidgetPlacement>> load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue widgets = document.object().value(QStringLiteral("widgets"));
    if (!widgets.isArray())
        return std::nullopt;
    QList<WidgetPlacement> result;
    for (const QJsonValue& value : widgets.toArray()) {
        const QJsonObject o = value.toObject();
        const auto configuration = MorrowdialWidgets::find(o.value(QStringLiteral("kind")).toString());
        const auto family = WidgetFamilies::parse(o.value(QStringLiteral("family")).toString());
        if (!configuration || !family || !configuration->supports(*family))
            continue;
        WidgetPlacement p;
        p.id = o.value(QStringLiteral("id")).toString();
        if (p.id.isEmpty())
            p.id = newId();
        p.kind = configuration->kind;
        p.family = *family;
        p.position = QPoint(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt());
        result.append(p);
    }
    return result;
}

bool save(const QList<WidgetPlacement>& placements, const QString& path)
{
    QJsonArray widgets;
    for (const WidgetPlacement& p : placements) {
        widgets.append(QJsonObject{{QStringLiteral("id"), p.id}, {QStringLiteral("kind"), p.kind},
            {QStringLiteral("family"), WidgetFamilies::name(p.family)}, {QStringLiteral("x"), p.position.x()},
            {QStringLiteral("y"), p.position.y()}});
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("widgets"), widgets}}).toJson());
    return file.commit();
}

QList<WidgetPlacement> firstStart(const QPoint& origin)
{
    const int gap = 16;
    const QSize small = WidgetFamilies::size(WidgetFamily::systemSmall);
    return {
        {newId(), SystemVitalsWidget::kind, WidgetFamily::systemSmall, origin},
        {newId(), AgentTokensWidget::kind, WidgetFamily::systemSmall, origin + QPoint(small.width() + gap, 0)},
    };
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QPoint keptOnScreen(const QPoint& position, const QSize& size, const QList<QRect>& areas)
{
    const QRect widget(position, size);
    const QRect* best = nullptr;
    qint64 bestOverlap = 0;
    qint64 bestDistance = 0;
    for (const QRect& area : areas) {
        if (area.isEmpty())
            continue;
        if (area.contains(widget))
            return position;
        const QRect overlap = area.intersected(widget);
        const qint64 overlapArea = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        const qint64 dx = qMax(0, qMax(area.left() - widget.right(), widget.left() - area.right()));
        const qint64 dy = qMax(0, qMax(area.top() - widget.bottom(), widget.top() - area.bottom()));
        const qint64 distance = dx * dx + dy * dy;
        if (!best || overlapArea > bestOverlap || (overlapArea == bestOverlap && distance < bestDistance)) {
            best = &area;
            bestOverlap = overlapArea;
            bestDistance = distance;
        }
    }
    if (!best)
        return position;
    // A widget larger than the area keeps its top left corner on it.
    const int x = qMax(best->left(), qMin(position.x(), best->left() + best->width() - size.width()));
    const int y = qMax(best->top(), qMin(position.y(), best->top() + best->height() - size.height()));
    return QPoint(x, y);
}

} // namespace widget::WidgetPlacements
