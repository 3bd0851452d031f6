#include "Core/CompactIconOptions.h"

#include "Core/UserDefaults.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

bool storedBool(const UserDefaults& defaults, const QString& key, bool fallback)
{
    const QVariant value = defaults.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

double storedDouble(const UserDefaults& defaults, const QString& key, double fallback)
{
    const QVariant value = defaults.value(key);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble();
    default:
        return fallback;
    }
}

} // namespace

const QStringList& CompactIconOptions::symbols()
{
    static const QStringList list{
        QStringLiteral("waveform.path.ecg"),
        QStringLiteral("pawprint.fill"),
        QStringLiteral("cat.fill"),
        QStringLiteral("sparkles"),
        QStringLiteral("cpu"),
        QStringLiteral("memorychip"),
        QStringLiteral("gauge.with.dots.needle.50percent"),
        QStringLiteral("chart.bar.fill"),
        QStringLiteral("bolt.fill"),
        QStringLiteral("leaf.fill"),
        QStringLiteral("heart.fill"),
        QStringLiteral("star.fill"),
        QStringLiteral("moon.fill"),
        QStringLiteral("sun.max.fill"),
        QStringLiteral("cloud.fill"),
        QStringLiteral("flame.fill"),
        QStringLiteral("atom"),
        QStringLiteral("network"),
        QStringLiteral("wifi"),
        QStringLiteral("headphones"),
        QStringLiteral("airpods"),
        QStringLiteral("gamecontroller.fill"),
        QStringLiteral("laptopcomputer"),
        QStringLiteral("terminal.fill"),
    };
    return list;
}

double CompactIconOptions::bounded(double value, double fallback, double lower, double upper)
{
    if (!std::isfinite(value))
        return fallback;
    // Not std::clamp: a caller's reversed range must not be undefined behaviour.
    return std::min(std::max(value, lower), upper);
}

CompactIconOptions CompactIconOptions::stored(const UserDefaults* defaults)
{
    const UserDefaults& source = defaults ? *defaults : UserDefaults::standard();
    CompactIconOptions options;
    options.colored = storedBool(source, SettingsKeys::compactIconColor, options.colored);
    options.volumeArc = storedBool(source, SettingsKeys::compactIconArc, options.volumeArc);
    options.lineWidth = storedDouble(source, SettingsKeys::compactIconStroke, options.lineWidth);
    options.size = storedDouble(source, SettingsKeys::compactIconSize, options.size);
    options.symbol = source.string(SettingsKeys::compactIconSymbol).value_or(options.symbol);
    options.audioSymbol = storedBool(source, SettingsKeys::compactAudioSymbol, options.audioSymbol);
    return options;
}
