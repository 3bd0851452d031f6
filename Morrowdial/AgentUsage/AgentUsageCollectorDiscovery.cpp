// Log discovery and the lenient readers of the collector's own JSON-lines readers.

#include "AgentUsage/AgentUsageCollector.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/InternetDateTime.h"
#include "AgentUsage/UsageRecordRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::vector<AgentUsageCollector::LogFile>
AgentUsageCollector::newestLogFiles(const QString& folder, const QDateTime& since,
                                    const std::function<bool(std::string_view name)>& wants,
                                    const std::function<bool(std::string_view path)>& keeps)
{
    std::vector<LogFile> files;
    if (!since.isValid())
        return files;
    const std::int64_t sinceNs = since.toMSecsSinceEpoch() * 1'000'000;
    DirectoryWalker::walk(folder, {.skipHidden = false}, wants, [&](const WalkedFile& file) {
        if (file.modifiedNanoseconds >= sinceNs && (!keeps || keeps(file.path)))
            files.push_back(LogFile{file.path, file.modifiedNanoseconds, file.size, file.changedNanoseconds, file.device,
                                    file.inode});
    });
    std::stable_sort(files.begin(), files.end(),
                     [](const LogFile& a, const LogFile& b) { return a.modifiedAt > b.modifiedAt; });
    return files;
}

std::vector<AgentUsageCollector::LogFile>
AgentUsageCollector::recentLogFiles(const QString& folder, const QDateTime& since, bool* capped,
                                    const std::function<bool(std::string_view name)>& wants,
                                    const std::function<bool(std::string_view path)>& keeps)
{
    std::vector<LogFile> files = newestLogFiles(folder, since, wants, keeps);
    if (capped)
        *capped = files.size() > std::size_t(fileCap);
    if (files.size() > std::size_t(fileCap))
        files.resize(std::size_t(fileCap));
    return files;
}

std::vector<AgentUsageCollector::LogFile> AgentUsageCollector::recentJSONLFiles(const QString& folder,
                                                                                const QDateTime& since, bool* capped)
{
    return recentLogFiles(folder, since, capped,
                          [](std::string_view name) { return UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl"); });
}

std::optional<std::int64_t> AgentUsageCollector::parseDate(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    std::string_view text;
    if (value.get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return parseInternetDateTime(text);
}

std::optional<std::int64_t> AgentUsageCollector::integer(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    simdjson::dom::element element;
    if (value.get(element) != simdjson::SUCCESS)
        return std::nullopt;
    switch (element.type()) {
    case simdjson::dom::element_type::INT64:
        return std::int64_t(element.get_int64());
    case simdjson::dom::element_type::UINT64: {
        // Beyond the signed range: the largest value, as a saturating conversion would give.
        return std::numeric_limits<std::int64_t>::max();
    }
    case simdjson::dom::element_type::DOUBLE: {
        const double number = element.get_double();
        if (std::isnan(number))
            return std::nullopt;
        if (number >= 9.2233720368547758e18)
            return std::numeric_limits<std::int64_t>::max();
        if (number <= -9.2233720368547758e18)
            return std::numeric_limits<std::int64_t>::min();
        return std::int64_t(number); // truncates toward zero
    }
    case simdjson::dom::element_type::BOOL:
        return bool(element.get_bool()) ? 1 : 0;
    case simdjson::dom::element_type::STRING: {
        return strictInteger(std::string_view(element.get_string()));
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> AgentUsageCollector::strictInteger(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt; // also rejects anything but ASCII digits, signs included
    constexpr std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= limit ? std::optional<std::int64_t>(std::int64_t(magnitude)) : std::nullopt;
    if (magnitude > limit + 1)
        return std::nullopt;
    return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
}

std::int64_t AgentUsageCollector::tokenCount(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    // Token counters cannot be negative; a negative one in a log would pull every sum down.
    return std::max<std::int64_t>(0, integer(value).value_or(0));
}
