#include "ScreenTimeMonitor/ActivityArchive.h"

#include "ScreenTimeMonitor/JsonCursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <charconv>
#include <cmath>

namespace {

struct DecodeFailure {
    QString reason;
};

QJsonValue required(const QJsonObject& object, const char* key)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        throw DecodeFailure{QStringLiteral("missing key \"%1\"").arg(QLatin1String(key))};
    return *it;
}

double number(const QJsonValue& value, const char* key)
{
    if (!value.isDouble())
        throw DecodeFailure{QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key))};
    return value.toDouble();
}

QString text(const QJsonValue& value, const char* key)
{
    if (!value.isString())
        throw DecodeFailure{QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key))};
    return value.toString();
}

QJsonObject object(const QJsonValue& value, const char* key)
{
    if (!value.isObject())
        throw DecodeFailure{QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key))};
    return value.toObject();
}

ActivitySpan decodeSpan(const QJsonValue& value)
{
    const QJsonObject span = object(value, "spans[]");
    const QJsonObject app = object(required(span, "app"), "app");
    return ActivitySpan{number(required(span, "start"), "start"), number(required(span, "end"), "end"),
                        ActivityApp{text(required(app, "id"), "id"), text(required(app, "name"), "name")}};
}

} // namespace

namespace {

// The shortest text that reads back to the same double ("1.5", "8e+08").
void appendNumber(QByteArray& out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// A JSON string of UTF-8; what UTF-8 cannot carry (a lone surrogate) and the control characters
// are escaped, so every text reads back as it was.
//
// Read through a view only: the spans are shared with the main thread while the writer thread
// encodes them, and QString::utf16() writes into a string that a literal backs (it makes a
// terminated copy in place).
void appendString(QByteArray& out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto escape = [&out](char16_t unit) {
        out.append("\\u", 2);
        for (int shift = 12; shift >= 0; shift -= 4)
            out.append(hex[(unit >> shift) & 0xF]);
    };
    out.append('"');
    const qsizetype size = text.size();
    const char16_t* units = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit == u'"' || unit == u'\\') {
            out.append('\\');
            out.append(char(unit));
        } else if (unit < 0x20) {
            escape(unit);
        } else if (unit < 0x80) {
            out.append(char(unit));
        } else if (unit < 0x800) {
            out.append(char(0xC0 | (unit >> 6)));
            out.append(char(0x80 | (unit & 0x3F)));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t point = QChar::surrogateToUcs4(unit, units[++i]);
            out.append(char(0xF0 | (point >> 18)));
            out.append(char(0x80 | ((point >> 12) & 0x3F)));
            out.append(char(0x80 | ((point >> 6) & 0x3F)));
            out.append(char(0x80 | (point & 0x3F)));
        } else if (QChar::isSurrogate(unit)) {
            escape(unit);
        } else {
            out.append(char(0xE0 | (unit >> 12)));
            out.append(char(0x80 | ((unit >> 6) & 0x3F)));
            out.append(char(0x80 | (unit & 0x3F)));
        }
    }
    out.append('"');
}

} // namespace

// Written by hand rather than through a JSON tree: the archive of a month holds a hundred
// thousand spans, and the tree would cost an allocation per value.
QByteArray ActivityArchive::encode(QByteArrayView extraMembers) const
{
    QByteArray out;
    out.reserve(64 + extraMembers.size() + spans.size() * 96);
    out.append("{\"version\":");
    out.append(QByteArray::number(qint64(version)));
    if (!extraMembers.isEmpty()) {
        out.append(',');
        out.append(extraMembers);
    }
    if (startedAt) {
        out.append(",\"startedAt\":");
        appendNumber(out, *startedAt);
    }
    out.append(enabled ? ",\"enabled\":true" : ",\"enabled\":false");
    out.append(",\"spans\":[");
    bool first = true;
    for (const ActivitySpan& span : spans) {
        out.append(first ? "{\"start\":" : ",{\"start\":");
        first = false;
        appendNumber(out, span.start);
        out.append(",\"end\":");
        appendNumber(out, span.end);
        out.append(",\"app\":{\"id\":");
        appendString(out, span.app.id);
        out.append(",\"name\":");
        appendString(out, span.app.name);
        out.append("}}");
    }
    out.append("]}");
    return out;
}

QByteArray ActivityArchive::encodeInstant(ActivityInstant instant)
{
    QByteArray out;
    appendNumber(out, instant);
    return out;
}

std::optional<ActivityArchive> ActivityArchive::decode(const QByteArray& bytes, QString* error, QJsonObject* rootObject)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    try {
        if (parseError.error != QJsonParseError::NoError)
            throw DecodeFailure{parseError.errorString()};
        if (!document.isObject())
            throw DecodeFailure{QStringLiteral("the document is not an object")};
        const QJsonObject root = document.object();
        ActivityArchive archive;

        const double version = number(required(root, "version"), "version");
        // An integer field: a fraction or a value outside 64 bits is the wrong type.
        if (std::trunc(version) != version || std::fabs(version) > 9.2e18)
            throw DecodeFailure{QStringLiteral("\"version\" is not an integer")};
        archive.version = static_cast<std::int64_t>(version);

        const auto started = root.constFind(QLatin1String("startedAt"));
        if (started != root.constEnd() && !started->isNull())
            archive.startedAt = number(*started, "startedAt");

        const QJsonValue enabled = required(root, "enabled");
        if (!enabled.isBool())
            throw DecodeFailure{QStringLiteral("\"enabled\" is not a Boolean")};
        archive.enabled = enabled.toBool();

        const QJsonValue spans = required(root, "spans");
        if (!spans.isArray())
            throw DecodeFailure{QStringLiteral("\"spans\" is not an array")};
        const QJsonArray array = spans.toArray();
        archive.spans.reserve(array.size());
        for (const QJsonValue& span : array)
            archive.spans.append(decodeSpan(span));
        if (rootObject)
            *rootObject = root;
        return archive;
    } catch (const DecodeFailure& failure) {
        if (error)
            *error = failure.reason;
        return std::nullopt;
    }
}

namespace {

// Reads the top level of an archive document and steps over the values it does not need without
// building them: for the spans of a month that is a single pass over the bytes. Of two members with
// one name the later counts, as in decode().
class HeaderScanner {
public:
    // `leading`: stop at "spans" (see ActivityArchive::decodeLeadingHeader()), and give a paused
    // record's header there too when `pausedToo`.
    HeaderScanner(QByteArrayView bytes, bool leading, bool pausedToo = false)
        : m_cursor(bytes)
        , m_leading(leading)
        , m_pausedToo(pausedToo)
    {
    }

    std::optional<ActivityArchive::Header> scan()
    {
        ActivityArchive::Header header;
        std::optional<double> version;
        std::optional<bool> enabled;
        bool spans = false;
        if (!m_cursor.take('{'))
            return std::nullopt;
        if (!m_cursor.take('}')) {
            do {
                QByteArray key;
                m_cursor.skipSpace();
                if (!m_cursor.string(&key) || !m_cursor.take(':'))
                    return std::nullopt;
                m_cursor.skipSpace();
                if (key == "version") {
                    double value = 0;
                    if (!m_cursor.number(&value))
                        return std::nullopt;
                    version = value;
                } else if (key == "startedAt") {
                    double value = 0;
                    if (m_cursor.literal("null"))
                        header.startedAt.reset();
                    else if (m_cursor.number(&value))
                        header.startedAt = value;
                    else
                        return std::nullopt;
                } else if (key == "enabled") {
                    if (m_cursor.literal("true"))
                        enabled = true;
                    else if (m_cursor.literal("false"))
                        enabled = false;
                    else
                        return std::nullopt;
                } else {
                    if (key == "spans") {
                        spans = m_cursor.next('[');
                        if (m_leading)
                            return spans && (enabled == true || (m_pausedToo && enabled)) && header.startedAt
                                ? complete(header, version, enabled)
                                : std::nullopt;
                    }
                    if (!m_cursor.skipValue())
                        return std::nullopt;
                }
            } while (m_cursor.take(','));
            if (!m_cursor.take('}'))
                return std::nullopt;
        }
        if (!m_cursor.atEnd() || !spans || m_leading)
            return std::nullopt;
        return complete(header, version, enabled);
    }

private:
    static std::optional<ActivityArchive::Header> complete(ActivityArchive::Header header, std::optional<double> version,
                                                           std::optional<bool> enabled)
    {
        // An integer field, as decode() reads it.
        if (!version || std::trunc(*version) != *version || std::fabs(*version) > 9.2e18 || !enabled)
            return std::nullopt;
        header.version = static_cast<std::int64_t>(*version);
        header.enabled = *enabled;
        return header;
    }

    JsonCursor m_cursor;
    bool m_leading;
    bool m_pausedToo;
};

} // namespace

std::optional<ActivityArchive::Header> ActivityArchive::decodeHeader(QByteArrayView bytes)
{
    return HeaderScanner(bytes, false).scan();
}

std::optional<ActivityArchive::Header> ActivityArchive::decodeLeadingHeader(QByteArrayView start, bool pausedToo)
{
    return HeaderScanner(start, true, pausedToo).scan();
}

std::optional<ActivityStorageError> ActivityArchive::validate() const
{
    if (version != 1)
        return ActivityStorageError::invalidData;
    if (enabled && !startedAt)
        return ActivityStorageError::invalidData;
    if (startedAt && !std::isfinite(*startedAt))
        return ActivityStorageError::invalidData;
    if (!startedAt && !spans.isEmpty())
        return ActivityStorageError::invalidData;
    if (startedAt) {
        for (const ActivitySpan& span : spans) {
            if (span.start < *startedAt)
                return ActivityStorageError::invalidData;
        }
    }
    return ActivityRecorder::check(spans);
}
