#include "Samplers/ByteCountFormatter.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace ByteCountFormatter {

namespace {

struct UnitInfo {
    Unit unit;
    const char* label;
    int fractionDigits;
};

constexpr std::array<UnitInfo, 6> kUnits{{
    {Bytes, "bytes", 0},
    {KB, "KB", 0},
    {MB, "MB", 1},
    {GB, "GB", 2},
    {TB, "TB", 2},
    {PB, "PB", 2},
}};

QString numberText(double value, int fractionDigits, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', fractionDigits);
    if (fractionDigits > 0) {
        // Adaptive texts drop trailing zeros: 1.00 TB reads "1 TB".
        const QString point = plain.decimalPoint();
        const QString zero = plain.zeroDigit();
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace

QString format(std::int64_t byteCount, Style style, unsigned allowedUnits, const QLocale& locale)
{
    if ((allowedUnits & AllUnits) == 0)
        allowedUnits = AllUnits;
    const double base = style == Style::Decimal ? 1000.0 : 1024.0;

    std::array<double, kUnits.size()> sizes{};
    double size = 1;
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        sizes[i] = size;
        size *= base;
    }

    // Nothing is shown as kilobytes whenever they are allowed, like the platform formatter.
    if (byteCount == 0 && (allowedUnits & KB))
        return numberText(0, 0, locale) + QStringLiteral(" KB");

    const double magnitude = std::fabs(double(byteCount));
    std::size_t chosen = kUnits.size();
    std::size_t smallest = kUnits.size();
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        if (!(allowedUnits & kUnits[i].unit))
            continue;
        if (smallest == kUnits.size())
            smallest = i;
        if (magnitude >= sizes[i])
            chosen = i;
    }
    if (chosen == kUnits.size())
        chosen = smallest;

    double value = double(byteCount) / sizes[chosen];
    // 999,960 bytes would round to "1000 KB": the next allowed unit reads better.
    const double scale = std::pow(10.0, kUnits[chosen].fractionDigits);
    if (std::round(std::fabs(value) * scale) / scale >= base) {
        for (std::size_t next = chosen + 1; next < kUnits.size(); ++next) {
            if (allowedUnits & kUnits[next].unit) {
                chosen = next;
                value = double(byteCount) / sizes[chosen];
                break;
            }
        }
    }

    const UnitInfo& unit = kUnits[chosen];
    if (unit.unit == Bytes) {
        const char* label = (byteCount == 1 || byteCount == -1) ? "byte" : "bytes";
        return numberText(value, 0, locale) + QLatin1Char(' ') + QLatin1String(label);
    }
    return numberText(value, unit.fractionDigits, locale) + QLatin1Char(' ') + QLatin1String(unit.label);
}

} // namespace ByteCountFormatter
