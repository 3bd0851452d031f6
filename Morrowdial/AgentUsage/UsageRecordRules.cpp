#include "AgentUsage/UsageRecordRules.h"

#include "AgentUsage/LocalUsageReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace UsageRecordRules {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t countFromDouble(double value)
{
    if (!(value > 0)) // NaN and negatives alike
        return 0;
    // 2^63 is the first double outside the range; converting it would be undefined.
    if (value >= 9223372036854775808.0)
        return int64Max;
    return std::int64_t(value);
}

std::optional<std::int64_t> countFromText(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value < 0 ? 0 : value;
}

} // namespace

std::optional<std::int64_t> strictCount(const simdjson::dom::element& value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::INT64: {
        const std::int64_t number = value.get_int64();
        return number < 0 ? 0 : number;
    }
    case simdjson::dom::element_type::UINT64: {
        const std::uint64_t number = value.get_uint64();
        return number > std::uint64_t(int64Max) ? int64Max : std::int64_t(number);
    }
    case simdjson::dom::element_type::DOUBLE:
        return countFromDouble(value.get_double());
    case simdjson::dom::element_type::BOOL:
        return bool(value.get_bool()) ? 1 : 0;
    case simdjson::dom::element_type::STRING:
        return countFromText(std::string_view(value.get_string()));
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> strictCount(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    simdjson::dom::element element;
    if (value.get(element) != simdjson::SUCCESS)
        return std::nullopt;
    return strictCount(element);
}

double writtenCounter(const simdjson::dom::element& value)
{
    const std::optional<double> number = LocalUsageReader::number(value);
    return number && *number > 0 ? *number : 0; // NaN and negatives alike
}

double writtenCounter(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    simdjson::dom::element element;
    if (value.get(element) != simdjson::SUCCESS)
        return 0;
    return writtenCounter(element);
}

double writtenCounter(const UsageColumnValue& value)
{
    const std::optional<double> number = LocalUsageReader::number(value);
    return number && *number > 0 ? *number : 0;
}

bool callWithinBound(std::initializer_list<double> parts, std::initializer_list<double> others)
{
    constexpr double bound = double(callCounterBound);
    // Each part is within the bound before it is added: the sum of a few stays exact enough to
    // tell a half token past it.
    double sum = 0;
    for (const double part : parts) {
        if (!(part <= bound))
            return false;
        sum += part;
    }
    for (const double other : others) {
        if (!(other <= bound))
            return false;
    }
    return sum <= bound;
}

QString syntheticEventId(const QDateTime& date, qsizetype eventsTaken)
{
    const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    // Fixed notation keeps "1700000000.0" from becoming "1.7e+09"; without a precision the digits
    // are the shortest that read back as the same double.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString result = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(seconds, 'f');
    if (!result.contains(QLatin1Char('.')))
        result += QStringLiteral(".0");
    return result + QLatin1Char('-') + QString::number(eventsTaken);
}

std::int64_t epochNanoseconds(const QDateTime& time)
{
    if (!time.isValid())
        return std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    if (__builtin_mul_overflow(time.toMSecsSinceEpoch(), std::int64_t(1'000'000), &result))
        return time.toMSecsSinceEpoch() < 0 ? std::numeric_limits<std::int64_t>::min() : int64Max;
    return result;
}

bool hasExtensionIgnoringCase(std::string_view name, std::string_view lowerExtension)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::equal(extension.begin(), extension.end(), lowerExtension.begin(), lowerExtension.end(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

std::optional<std::string_view> text(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    std::string_view result;
    if (value.get(result) != simdjson::SUCCESS)
        return std::nullopt;
    return result;
}

std::optional<simdjson::dom::object> object(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    simdjson::dom::object result;
    if (value.get(result) != simdjson::SUCCESS)
        return std::nullopt;
    return result;
}

} // namespace UsageRecordRules
