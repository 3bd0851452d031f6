#pragma once

#include "MonitorTimelineProvider.h"
#include "WidgetEnvironment.h"
#include "WidgetFamily.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace widget {

// One widget the program offers: its kind, texts, families, background and content view.
struct WidgetConfiguration {
    enum class Content { SystemVitals, AgentTokens };

    QString kind;
    QString displayNameKey;
    QString descriptionKey;
    QList<WidgetFamily> supportedFamilies;
    QColor background;
    Content content = Content::SystemVitals;

    // Looked up anew on every call, so a language change shows at the next request.
    QString displayName() const;
    QString description() const;
    bool supports(WidgetFamily family) const { return supportedFamilies.contains(family); }

    // What the content builder hands the view: the family, and the stored language's locale.
    static WidgetEnvironment environment(WidgetFamily family);
    // The content builder: the widget's view for the entry, in the stored language's locale.
    void paintContent(QPainter& painter, const QRectF& rect, const MonitorTimelineEntry& entry, WidgetFamily family) const;
    // The whole widget: its background in a rounded rectangle behind its content.
    void paint(QPainter& painter, const QRectF& rect, const MonitorTimelineEntry& entry, WidgetFamily family) const;
    // The widget at its family's size; transparent outside the rounded corners.
    QImage render(const MonitorTimelineEntry& entry, WidgetFamily family, qreal devicePixelRatio = 1.0) const;
};

struct SystemVitalsWidget {
    static inline const QString kind = QStringLiteral("Morrowdial.SystemVitals");
    static WidgetConfiguration configuration();
};

struct AgentTokensWidget {
    static inline const QString kind = QStringLiteral("Morrowdial.AgentTokens");
    static WidgetConfiguration configuration();
};

// The widget bundle: the system-vitals widget, then the agent-tokens widget.
namespace MorrowdialWidgets {
QList<WidgetConfiguration> widgets();
// The configuration of a kind ("Morrowdial.SystemVitals", or "SystemVitals" for short).
std::optional<WidgetConfiguration> find(const QString& kind);
} // namespace MorrowdialWidgets

} // namespace widget
