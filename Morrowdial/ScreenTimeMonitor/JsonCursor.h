#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string_view>

// Steps through JSON text (RFC 8259) held in memory, a token at a time, without building values:
// what the screen-time documents are read with where a JSON tree would cost a month of spans in
// memory. As lenient as QJsonDocument, which reads the whole archive: a control character inside a
// text is taken. Each step that fails leaves the cursor where it stopped; the caller gives up on
// the document, or (for text read in blocks) tries the same step again with more bytes.
class JsonCursor {
public:
    JsonCursor(const char* at, const char* end)
        : m_at(at)
        , m_end(end)
    {
    }
    explicit JsonCursor(QByteArrayView bytes)
        : JsonCursor(bytes.data(), bytes.data() + bytes.size())
    {
    }

    const char* position() const { return m_at; }
    // Only white space is left.
    bool atEnd();
    // The next byte after white space is `c`; it is not taken.
    bool next(char c);

    void skipSpace();
    // Takes `c` after white space.
    bool take(char c);
    bool literal(std::string_view word);
    // A text at the cursor; with `text`, its UTF-8 with the escapes resolved. An escaped surrogate
    // that is not half of a pair stands as U+FFFD: fit for member names, which none may come to
    // match by losing it.
    bool string(QByteArray* text);
    // A text at the cursor, its bytes between the quotes as they stand (escapes unresolved).
    bool rawString(QByteArrayView* raw);
    // A number in JSON's form: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, and one a double holds.
    bool number(double* value);
    // Any value, stepped over: texts whole, arrays and objects to their closing bracket.
    bool skipValue();

    // The text of a rawString(), every escape resolved as the document's writer meant it, a lone
    // surrogate kept as it was escaped; nothing when its UTF-8 is not valid.
    static std::optional<QString> text(QByteArrayView raw);

private:
    const char* m_at;
    const char* m_end;
};
