#include "WidgetViewModels.h"

#include "WidgetLanguage.h"
#include "WidgetPalette.h"

#include <charconv>
#include <cmath>

namespace widget {

namespace {

const QString kNoValue = QStringLiteral("—");

QString oneDecimal(double value, char suffix)
{
    // Locale-free and correctly rounded from the exact binary value, ties to even.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 1);
    *result.ptr = suffix;
    return QString::fromLatin1(buffer, result.ptr - buffer + 1);
}

} // namespace

std::optional<qint64> truncatedPercent(double fraction)
{
    const double scaled = fraction * 100.0;
    // Converting a value outside the integer's range is undefined: refuse it first.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(scaled);
}

double clampedFraction(double fraction)
{
    if (std::isnan(fraction) || fraction < 0)
        return 0;
    return fraction > 1 ? 1 : fraction;
}

GaugeModel ringModel(double value)
{
    const auto percent = truncatedPercent(value);
    if (!percent)
        return {kNoValue, 0};
    return {QString::number(*percent), clampedFraction(value)};
}

GaugeModel limitBarModel(std::optional<double> value)
{
    if (!value)
        return {kNoValue, 0};
    const auto percent = truncatedPercent(*value);
    if (!percent)
        return {kNoValue, 0};
    return {QString::number(*percent) + QLatin1Char('%'), clampedFraction(*value)};
}

QString formatTokens(qint64 count)
{
    if (count >= 1000000)
        return oneDecimal(double(count) / 1000000.0, 'M');
    if (count >= 1000)
        return oneDecimal(double(count) / 1000.0, 'K');
    return QString::number(count);
}

SystemVitalsContent systemVitalsContent(const MonitorWidgetSnapshot& s, WidgetFamily family)
{
    SystemVitalsContent c;
    if (!s.hasLiveData()) {
        c.showsEmptyState = true;
        return c;
    }
    const bool small = family == WidgetFamily::systemSmall;
    c.spacing = small ? 12 : 15;
    c.padding = small ? 14 : 18;
    c.ringSpacing = small ? 12 : 14;
    c.showsTitleAndNote = family == WidgetFamily::systemLarge;
    c.rings.append({QStringLiteral("CPU"), s.cpuUsage, WidgetPalette::blue()});
    c.rings.append({QStringLiteral("内存"), s.memoryUsage, WidgetPalette::purple()});
    if (!small) {
        c.rings.append({QStringLiteral("磁盘"), s.diskUsage, WidgetPalette::orange()});
        if (s.batteryLevel)
            c.rings.append({QStringLiteral("电量"), *s.batteryLevel, WidgetPalette::green()});
    }
    return c;
}

QString systemVitalsFooter(const QDateTime& updatedAt, const QLocale& locale)
{
    const QString time = locale.toString(updatedAt.toLocalTime().time(), QLocale::ShortFormat);
    return WidgetLanguage::format(QStringLiteral("更新 %@"), {time});
}

AgentTokensContent agentTokensContent(const MonitorWidgetSnapshot& s, WidgetFamily family)
{
    AgentTokensContent c;
    if (!s.hasLiveData()) {
        c.showsEmptyState = true;
        return c;
    }
    c.compact = family == WidgetFamily::systemSmall;
    c.inset = c.compact ? 14 : 18;
    c.todayText = formatTokens(s.todayTokens);
    c.bars.append({QStringLiteral("5 小时"), s.primaryLimitUsed});
    if (!c.compact) {
        c.weekText = formatTokens(s.weekTokens);
        c.bars.append({QStringLiteral("一周"), s.weeklyLimitUsed});
    }
    return c;
}

} // namespace widget
