#include "AgentUsage/LocalUsageReader.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/InternetDateTime.h"

#include <QFile>
#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <span>
#include <string>

namespace LocalUsageReader {
namespace {

constexpr double integerCap = 576460752303423488.0; // 2^59

// The whole text as one floating-point number in the C locale, as strtod reads it; leading or
// trailing white space or any other character spells none.
std::optional<double> numberInText(std::string_view text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string copy(text);
    char* end = nullptr;
    const double value = ::strtod_l(copy.c_str(), &end, cLocale);
    if (end == copy.c_str() || std::size_t(end - copy.c_str()) != copy.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> number(const simdjson::dom::element& value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return double(std::int64_t(value.get_int64()));
    case simdjson::dom::element_type::UINT64:
        return double(std::uint64_t(value.get_uint64()));
    case simdjson::dom::element_type::DOUBLE:
        return double(value.get_double());
    case simdjson::dom::element_type::BOOL:
        return bool(value.get_bool()) ? 1.0 : 0.0;
    case simdjson::dom::element_type::STRING:
        return numberInText(std::string_view(value.get_string()));
    default:
        return std::nullopt;
    }
}

std::optional<double> number(const UsageColumnValue& value)
{
    if (const auto* integral = std::get_if<std::int64_t>(&value))
        return double(*integral);
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    if (const auto* text = std::get_if<std::string>(&value))
        return numberInText(*text);
    return std::nullopt;
}

namespace {

std::int64_t integerFrom(std::optional<double> written)
{
    if (!written || !std::isfinite(*written) || !(*written > 0))
        return 0;
    return std::int64_t(std::min(*written, integerCap));
}

QDateTime dateFromNumber(double number)
{
    if (!std::isfinite(number) || !(number > 0))
        return {};
    if (number > 1e10)
        number /= 1000;
    // Beyond what QDateTime holds the value is no date of any log.
    if (number > 1e14)
        return {};
    return QDateTime::fromMSecsSinceEpoch(std::int64_t(std::floor(number * 1000)), QTimeZone::utc());
}

QDateTime dateFromText(std::string_view text)
{
    if (const auto millis = parseInternetDateTime(text))
        return QDateTime::fromMSecsSinceEpoch(*millis, QTimeZone::utc());
    return {};
}

} // namespace

std::int64_t integer(const JsonValue& value)
{
    simdjson::dom::element element;
    if (value.get(element) != simdjson::SUCCESS)
        return 0;
    return integer(element);
}

std::int64_t integer(const simdjson::dom::element& value) { return integerFrom(number(value)); }

std::int64_t integer(const UsageColumnValue& value) { return integerFrom(number(value)); }

QDateTime date(const JsonValue& value)
{
    simdjson::dom::element element;
    if (value.get(element) != simdjson::SUCCESS)
        return {};
    return date(element);
}

QDateTime date(const simdjson::dom::element& value)
{
    if (const auto time = number(value))
        return dateFromNumber(*time);
    if (value.is_string())
        return dateFromText(std::string_view(value.get_string()));
    return {};
}

QDateTime date(const UsageColumnValue& value)
{
    if (const auto time = number(value))
        return dateFromNumber(*time);
    if (const auto* text = std::get_if<std::string>(&value))
        return dateFromText(*text);
    return {};
}

QStringList files(const QString& folder, const QString& extension)
{
    QStringList result;
    for (const ListedLogFile& file : listedFiles(folder, extension))
        result.append(file.path);
    return result;
}

QList<ListedLogFile> listedFiles(const QString& folder, const QString& extension)
{
    const std::string suffix = '.' + extension.toStdString();
    QList<ListedLogFile> result;
    DirectoryWalker::walk(
        folder, {.skipHidden = true},
        [&](std::string_view name) {
            // The extension is what follows the last dot of the name.
            const std::size_t dot = name.rfind('.');
            return dot != std::string_view::npos && dot > 0 && name.substr(dot) == suffix;
        },
        [&](const WalkedFile& file) {
            result.append({QFile::decodeName(QByteArray::fromStdString(file.path)), file.stamp()});
        });
    return result;
}

namespace {

// One streamer, and so one parser, per thread; a body that reads another file meanwhile gets a
// streamer of its own.
thread_local JsonLineStreamer shared;
thread_local bool busy = false;

} // namespace

JsonLineStreamer::Outcome lines(const QString& path, const JsonLineStreamer::Body& body)
{
    const std::string_view needle = usageNeedle;
    return lines(path, std::span(&needle, 1), body);
}

JsonLineStreamer::Outcome lines(const QString& path, std::span<const std::string_view> needles,
                                const JsonLineStreamer::Body& body)
{
    const auto read = [&](JsonLineStreamer& streamer) {
        return needles.size() == 1 ? streamer.forEachLine(path, needles.front(), body)
                                   : streamer.forEachLineWithAny(path, needles, body);
    };
    if (busy) {
        JsonLineStreamer nested;
        return read(nested);
    }
    busy = true;
    const auto outcome = read(shared);
    busy = false;
    return outcome;
}

void releaseLineBuffers()
{
    if (!busy)
        shared.releaseMemory();
}

std::size_t lineBufferBytes() { return shared.heldBytes(); }

QList<AdapterUsageSession> grouped(const QList<std::pair<QString, AdapterUsageEvent>>& events)
{
    struct Session {
        QList<AdapterUsageEvent> events;
        QHash<QString, qsizetype> indexByEventId;
    };
    QHash<QString, Session> sessions;
    for (const auto& [sessionId, event] : events) {
        Session& session = sessions[sessionId];
        const auto existing = session.indexByEventId.constFind(event.id);
        if (existing != session.indexByEventId.cend()) {
            session.events[*existing] = event;
        } else {
            session.indexByEventId.insert(event.id, session.events.size());
            session.events.append(event);
        }
    }
    QList<AdapterUsageSession> result;
    result.reserve(sessions.size());
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        std::stable_sort(it->events.begin(), it->events.end(),
                         [](const AdapterUsageEvent& a, const AdapterUsageEvent& b) { return a.date < b.date; });
        result.append(AdapterUsageSession{it.key(), std::move(it->events), {}});
    }
    std::sort(result.begin(), result.end(),
              [](const AdapterUsageSession& a, const AdapterUsageSession& b) { return a.id < b.id; });
    return result;
}

} // namespace LocalUsageReader
