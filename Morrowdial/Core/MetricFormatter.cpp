#include "Core/MetricFormatter.h"

#include "Core/L10n.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// printf's "%.1f" without a locale: std::to_chars never looks at LC_NUMERIC, and it rounds an
// exact tie to even as printf does (1.25 gives "1.2").
QString oneDecimal(double value, char suffix)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return QString();
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    text += QLatin1Char(suffix);
    return text;
}

// Milliseconds from `from` to `to`, saturated: QDateTime's own difference can overflow
// between the extremes of its range.
std::int64_t millisecondsBetween(const QDateTime& from, const QDateTime& to)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(to.toMSecsSinceEpoch(), from.toMSecsSinceEpoch(), &difference))
        return to > from ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

bool isNever(const QDateTime& date)
{
    return !date.isValid() || date.toUTC().date().year() < 2;
}

} // namespace

namespace MetricFormatter {

QString tokens(std::int64_t count)
{
    if (count < 1000)
        return QString::number(count);
    if (count < 1000000)
        return oneDecimal(double(count) / 1000.0, 'K');
    return oneDecimal(double(count) / 1000000.0, 'M');
}

QString percent(double fraction)
{
    int value = 0;
    if (std::isfinite(fraction) && fraction > 0)
        value = int(std::round(std::min(fraction, 1.0) * 100.0));
    return QString::number(value) + QLatin1Char('%');
}

QString relative(const QDateTime& date, const QDateTime& now)
{
    if (isNever(date) || !now.isValid())
        return QStringLiteral("—");

    const std::int64_t ms = millisecondsBetween(now, date);
    // Whole seconds, halves away from zero; the quotient truncates towards zero.
    const std::int64_t half = ms >= 0 ? 500 : -500;
    const std::int64_t s = (ms > std::numeric_limits<std::int64_t>::max() - 500
                               || ms < std::numeric_limits<std::int64_t>::min() + 500)
        ? ms / 1000
        : (ms + half) / 1000;
    const std::int64_t a = s < 0 ? -s : s;

    if (a <= 4)
        return L10n::string(QStringLiteral("刚刚"));

    std::int64_t number = 0;
    QString unit;
    if (a < 60) {
        number = a;
        unit = QStringLiteral("秒");
    } else if (a < 3600) {
        number = a / 60;
        unit = QStringLiteral("分钟");
    } else if (a < 86400) {
        number = a / 3600;
        unit = QStringLiteral("小时");
    } else {
        number = a / 86400;
        unit = QStringLiteral("天");
    }

    const QString phrase = QString::number(number) + QLatin1Char(' ') + L10n::string(unit);
    if (s < 1)
        return L10n::format(QStringLiteral("%@前"), phrase);
    return L10n::format(QStringLiteral("%@后"), phrase);
}

} // namespace MetricFormatter
