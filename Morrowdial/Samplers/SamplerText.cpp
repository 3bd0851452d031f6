#include "Samplers/SamplerText.h"

#include <array>
#include <cmath>

namespace SamplerText {

double roundedToHundredths(double value)
{
    return std::round(value * 100.0) / 100.0;
}

std::string shortestDecimal(double value)
{
    if (!std::isfinite(value))
        value = 0;
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

} // namespace SamplerText
