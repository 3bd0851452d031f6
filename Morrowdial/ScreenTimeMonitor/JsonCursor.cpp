#include "ScreenTimeMonitor/JsonCursor.h"

#include <QChar>
#include <QStringView>

#include <charconv>
#include <cmath>
#include <vector>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at `at`; -1 when they are not.
int escapedUnit(const char* at)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(at[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

constexpr std::string_view escapedFrom = "\"\\/bfnrt";
constexpr std::string_view escapedTo = "\"\\/\b\f\n\r\t";

} // namespace

bool JsonCursor::atEnd()
{
    skipSpace();
    return m_at == m_end;
}

bool JsonCursor::next(char c)
{
    skipSpace();
    return m_at < m_end && *m_at == c;
}

void JsonCursor::skipSpace()
{
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
        ++m_at;
}

bool JsonCursor::take(char c)
{
    skipSpace();
    if (m_at == m_end || *m_at != c)
        return false;
    ++m_at;
    return true;
}

bool JsonCursor::literal(std::string_view word)
{
    if (std::string_view(m_at, std::size_t(m_end - m_at)).substr(0, word.size()) != word)
        return false;
    m_at += word.size();
    return true;
}

bool JsonCursor::string(QByteArray* text)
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
            const int unit = escapedUnit(m_at);
            if (unit < 0)
                return false;
            m_at += 4;
            if (text)
                appendUnit(char16_t(unit));
            continue;
        }
        const std::size_t which = escapedFrom.find(escaped);
        if (which == std::string_view::npos)
            return false;
        if (text)
            appendUnit(char16_t(escapedTo[which]));
    }
    return false;
}

bool JsonCursor::rawString(QByteArrayView* raw)
{
    const char* start = m_at + 1;
    if (!string(nullptr))
        return false;
    *raw = QByteArrayView(start, m_at - 1 - start);
    return true;
}

std::optional<QString> JsonCursor::text(QByteArrayView raw)
{
    if (!raw.contains('\\')) {
        if (!raw.isValidUtf8())
            return std::nullopt;
        return QString::fromUtf8(raw);
    }
    QString out;
    out.reserve(raw.size());
    const char* at = raw.data();
    const char* end = at + raw.size();
    while (at < end) {
        const char* run = at;
        while (at < end && *at != '\\')
            ++at;
        if (at > run) {
            const QByteArrayView bytes(run, at - run);
            if (!bytes.isValidUtf8())
                return std::nullopt;
            out += QString::fromUtf8(bytes);
        }
        if (at == end)
            break;
        // Checked by rawString(): an escape is whole.
        const char escaped = at[1];
        if (escaped == 'u') {
            out += QChar(char16_t(escapedUnit(at + 2)));
            at += 6;
        } else {
            out += QChar(escapedTo[escapedFrom.find(escaped)]);
            at += 2;
        }
    }
    return out;
}

bool JsonCursor::number(double* value)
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

bool JsonCursor::skipValue()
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
