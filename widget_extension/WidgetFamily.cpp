#include "WidgetFamily.h"

namespace widget::WidgetFamilies {

QSize size(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return {170, 170};
    case WidgetFamily::systemMedium:
        return {364, 170};
    case WidgetFamily::systemLarge:
        return {364, 382};
    }
    return {170, 170};
}

QString name(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return QStringLiteral("systemSmall");
    case WidgetFamily::systemMedium:
        return QStringLiteral("systemMedium");
    case WidgetFamily::systemLarge:
        return QStringLiteral("systemLarge");
    }
    return {};
}

std::optional<WidgetFamily> parse(const QString& text)
{
    for (const WidgetFamily f : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        const QString full = name(f);
        if (text == full || text == full.mid(6).toLower())
            return f;
    }
    return std::nullopt;
}

} // namespace widget::WidgetFamilies
