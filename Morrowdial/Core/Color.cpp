#include "Core/Color.h"

#include <algorithm>
#include <cmath>

#include <cstdint>
#include <limits>

namespace {

bool isLetterOrDigit(QChar c)
{
    // Combining marks count as part of a letter, as in the platform's alphanumeric set.
    return c.isLetterOrNumber() || c.isMark();
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

namespace Color {

QColor fromHex(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !isLetterOrDigit(text.at(begin)))
        ++begin;
    while (end > begin && !isLetterOrDigit(text.at(end - 1)))
        --end;

    qsizetype i = begin;
    if (end - begin > 2 && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))
        && hexDigit(text.at(i + 2)) >= 0)
        i += 2;

    // A number too long for 64 bits saturates, the way the platform's scanner reads it.
    std::uint64_t value = 0;
    for (; i < end; ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            value = std::numeric_limits<std::uint64_t>::max();
            continue;
        }
        value = (value << 4) | std::uint64_t(digit);
    }

    const int red = int((value >> 16) & 0xFF);
    const int green = int((value >> 8) & 0xFF);
    const int blue = int(value & 0xFF);
    return QColor::fromRgb(red, green, blue, 255);
}

double relativeLuminance(const QColor& color)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composite(const QColor& color, const QColor& background)
{
    const QColor over = color.toRgb();
    const QColor under = background.toRgb();
    const double alpha = over.alphaF();
    const auto channel = [alpha](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(float(channel(over.redF(), under.redF())), float(channel(over.greenF(), under.greenF())),
                            float(channel(over.blueF(), under.blueF())));
}

} // namespace Color
