#include "WidgetRenderCommand.h"

#include "MonitorTimelineProvider.h"
#include "WidgetBundle.h"

#include <QImage>
#include <QTextStream>
#include <QtMath>

namespace widget {

int renderWidgetToFile(const QString& kind, const QString& familyText, bool preview, const QString& outPath,
    qreal devicePixelRatio, QTextStream& errors)
{
    const auto configuration = MorrowdialWidgets::find(kind);
    if (!configuration) {
        errors << "unknown widget kind: " << kind << '\n';
        return 2;
    }
    const auto family = WidgetFamilies::parse(familyText);
    if (!family || !configuration->supports(*family)) {
        errors << "widget " << configuration->kind << " has no family " << familyText << '\n';
        return 2;
    }
    if (outPath.isEmpty()) {
        errors << "no output file given (--out FILE.png)\n";
        return 2;
    }
    const SystemWidgetClock clock;
    const MonitorTimelineProvider provider(clock);
    MonitorTimelineEntry entry;
    if (preview)
        provider.getSnapshot({true}, [&entry](MonitorTimelineEntry e) { entry = std::move(e); });
    else
        provider.getTimeline({}, [&entry](MonitorTimeline t) { entry = t.entries.value(0); });
    QImage image = configuration->render(entry, *family, devicePixelRatio);
    if (devicePixelRatio != 1.0) {
        // A PNG keeps no pixel ratio, only a density (its pHYs chunk): the picture says it is
        // drawn for a denser screen by that density's being the ratio times the usual one. Set
        // after painting, since the painter sizes text by the image's density.
        image.setDotsPerMeterX(qRound(image.dotsPerMeterX() * devicePixelRatio));
        image.setDotsPerMeterY(qRound(image.dotsPerMeterY() * devicePixelRatio));
    }
    if (!image.save(outPath, "PNG")) {
        errors << "cannot write " << outPath << '\n';
        return 1;
    }
    return 0;
}

} // namespace widget
