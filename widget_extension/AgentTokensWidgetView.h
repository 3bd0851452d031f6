#pragma once

#include "MonitorTimelineProvider.h"
#include "WidgetEnvironment.h"

#include <QRectF>

class QPainter;

namespace widget {

// The agent-tokens widget: today's tokens and the 5-hour limit; the medium family adds this
// week's tokens and the weekly limit. The empty state until there is a record.
struct AgentTokensWidgetView {
    MonitorTimelineEntry entry;
    WidgetEnvironment environment;

    // The small family's figure: 30 pixels, shrunk to fit the width and the height left to it,
    // but never below 0.7 of its size.
    static qreal fittedFigureSize(const QString& text, qreal width, qreal height);

    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace widget
