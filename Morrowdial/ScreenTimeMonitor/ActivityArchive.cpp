#include "ScreenTimeMonitor/ActivityArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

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
// building them: for the spans of a month that is a single pass over the bytes. JSON as RFC 8259
// has it, as leniently as decode() reads it (a control character in a text is taken); of two
// members with one name the later counts, as in decode().
class HeaderScanner {
public:
    // `leading`: stop at "spans" (see ActivityArchive::decodeLeadingHeader()).
    HeaderScanner(QByteArrayView bytes, bool leading)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
        , m_leading(leading)
    {
    }

    std::optional<ActivityArchive::Header> scan()
    {
        ActivityArchive::Header header;
        std::optional<double> version;
        std::optional<bool> enabled;
        bool spans = false;
        if (!take('{'))
            return std::nullopt;
        if (!take('}')) {
            do {
                QByteArray key;
                skipSpace();
                if (!string(&key) || !take(':'))
                    return std::nullopt;
                skipSpace();
                if (key == "version") {
                    double value = 0;
                    if (!number(&value))
                        return std::nullopt;
                    version = value;
                } else if (key == "startedAt") {
                    double value = 0;
                    if (literal("null"))
                        header.startedAt.reset();
                    else if (number(&value))
                        header.startedAt = value;
                    else
                        return std::nullopt;
                } else if (key == "enabled") {
                    if (literal("true"))
                        enabled = true;
                    else if (literal("false"))
                        enabled = false;
                    else
                        return std::nullopt;
                } else {
                    if (key == "spans") {
                        spans = m_at < m_end && *m_at == '[';
                        if (m_leading)
                            return spans && enabled == true && header.startedAt ? complete(header, version, enabled) : std::nullopt;
                    }
                    if (!skipValue())
                        return std::nullopt;
                }
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
        }
        skipSpace();
        if (m_at != m_end || !spans || m_leading)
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

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool take(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    bool literal(std::string_view word)
    {
        if (std::string_view(m_at, std::size_t(m_end - m_at)).substr(0, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A string at the cursor; with `text`, its UTF-8 with the escapes resolved. An escaped
    // surrogate that is not half of a pair stands as U+FFFD: no member name of the document holds
    // one, and none may come to match a name by losing it.
    bool string(QByteArray* text)
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        ++m_at;
        char16_t high = 0;
        const auto appendUnit = [&](char16_t unit) {
            if (high && QChar::isLowSurrogate(unit)) {
                const char16_t pair[] = {high, unit};
                text->append(QStringView(pair, 2).toUtf8());
                high = 0;
                return;
            }
            if (high)
                text->append("\xEF\xBF\xBD");
            high = 0;
            if (QChar::isHighSurrogate(unit))
                high = unit;
            else if (QChar::isLowSurrogate(unit))
                text->append("\xEF\xBF\xBD");
            else
                text->append(QStringView(&unit, 1).toUtf8());
        };
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"') {
                if (text && high)
                    text->append("\xEF\xBF\xBD");
                return true;
            }
            if (c != '\\') {
                if (text) {
                    if (high)
                        text->append("\xEF\xBF\xBD");
                    high = 0;
                    text->append(c);
                }
                continue;
            }
            if (m_at == m_end)
                return false;
            const char escaped = *m_at++;
            if (escaped == 'u') {
                if (m_end - m_at < 4)
                    return false;
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit(*m_at++);
                    if (digit < 0)
                        return false;
                    unit = unit * 16 + digit;
                }
                if (text)
                    appendUnit(char16_t(unit));
                continue;
            }
            static constexpr std::string_view from = "\"\\/bfnrt";
            static constexpr std::string_view to = "\"\\/\b\f\n\r\t";
            const std::size_t which = from.find(escaped);
            if (which == std::string_view::npos)
                return false;
            if (text)
                appendUnit(char16_t(to[which]));
        }
        return false;
    }

    // A number in JSON's form: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, and one a double holds.
    bool number(double* value)
    {
        const char* start = m_at;
        const auto digits = [this] {
            const char* first = m_at;
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            return m_at > first;
        };
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        if (m_at < m_end && *m_at == '0')
            ++m_at;
        else if (!digits())
            return false;
        if (m_at < m_end && *m_at == '.') {
            ++m_at;
            if (!digits())
                return false;
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!digits())
                return false;
        }
        const auto result = std::from_chars(start, m_at, *value);
        return result.ec == std::errc() && result.ptr == m_at && std::isfinite(*value);
    }

    // Any value, stepped over: strings whole, arrays and objects to their closing bracket.
    bool skipValue()
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        if (*m_at == '"')
            return string(nullptr);
        if (*m_at != '[' && *m_at != '{') {
            double ignored = 0;
            return number(&ignored) || literal("true") || literal("false") || literal("null");
        }
        std::vector<char> open;
        while (m_at < m_end) {
            const char c = *m_at;
            if (c == '"') {
                if (!string(nullptr))
                    return false;
                continue;
            }
            ++m_at;
            if (c == '[' || c == '{') {
                open.push_back(c == '[' ? ']' : '}');
            } else if (c == ']' || c == '}') {
                if (open.empty() || open.back() != c)
                    return false;
                open.pop_back();
                if (open.empty())
                    return true;
            }
        }
        return false;
    }

    const char* m_at;
    const char* m_end;
    bool m_leading;
};

} // namespace

std::optional<ActivityArchive::Header> ActivityArchive::decodeHeader(QByteArrayView bytes)
{
    return HeaderScanner(bytes, false).scan();
}

std::optional<ActivityArchive::Header> ActivityArchive::decodeLeadingHeader(QByteArrayView start)
{
    return HeaderScanner(start, true).scan();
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
