#include "WidgetRenderCommand.h"

#include "MonitorTimelineProvider.h"
#include "WidgetBundle.h"

#include <QTextStream>

namespace widget {

int renderWidgetToFile(const QString& kind, const QString& familyText, bool preview, const QString& outPath,
    QTextStream& errors)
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
    if (!configuration->render(entry, *family).save(outPath, "PNG")) {
        errors << "cannot write " << outPath << '\n';
        return 1;
    }
    return 0;
}

} // namespace widget
