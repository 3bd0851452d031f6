#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The errors of the archive reader and of the readers built on it. Internal to the readers:
// never shown to the user.
enum class ArchiveReadError {
    invalid,   // the decoder cannot be made, a step fails or stalls, or a caller's check fails
    tooLarge,  // the output passes the limit, or a line passes the line cap
    truncated, // compressed input ends inside a frame (or is empty)
};

// What stopped a read: one of the archive errors, or a source that could not be opened or read
// (then `error` is empty and `sourceMessage` says why). Callbacks fail the same way; whatever
// they return ends the read and comes back from it unchanged.
struct ArchiveFailure {
    ArchiveFailure(ArchiveReadError e) : error(e) {}
    static ArchiveFailure source(QString message)
    {
        ArchiveFailure f(ArchiveReadError::invalid);
        f.error.reset();
        f.sourceMessage = std::move(message);
        return f;
    }
    bool isSourceFailure() const { return !error.has_value(); }
    friend bool operator==(const ArchiveFailure&, const ArchiveFailure&) = default;

    std::optional<ArchiveReadError> error;
    QString sourceMessage;
};

// Nothing on success.
using ArchiveResult = std::optional<ArchiveFailure>;

// Pulls input in slices of at most 64 KiB from a file, a buffer or any source, decodes it when it
// is zstd-compressed, and hands the output on while holding the total to a limit. Memory stays
// bounded by the slice size and the decoder's 2^26-byte window, whatever the input's size.
namespace AgentArchiveReader {

inline constexpr qsizetype sliceSize = 65536;

// Sets `chunk` to the next input; an empty chunk is the end of the input.
using Source = std::function<ArchiveResult(QByteArray& chunk)>;
// Receives output in order. The bytes are the consumer's to keep.
using Consumer = std::function<ArchiveResult(const QByteArray& bytes)>;

ArchiveResult read(const Source& next, bool compressed, qint64 limit, const Consumer& consume);
ArchiveResult readData(const QByteArray& data, bool compressed, qint64 limit, const Consumer& consume);
// A file that cannot be opened or read, or is no regular file (links are refused), fails as a
// source failure.
ArchiveResult readFile(const QString& path, bool compressed, qint64 limit, const Consumer& consume);

} // namespace AgentArchiveReader

// Cuts the bytes it is given into lines at the newline byte (a carriage return before it stays in
// the line) and hands every non-empty line to its consumer. One instance per source: append()
// every piece, then finish() once after the read succeeded; not used again after an error.
class ArchiveLines {
public:
    // The longest line (and the longest unfinished rest) that is accepted: 16 MiB.
    static constexpr qsizetype maxLineLength = 16 * 1024 * 1024;

    using LineConsumer = std::function<ArchiveResult(const QByteArray& line)>;

    explicit ArchiveLines(LineConsumer consume) : m_consume(std::move(consume)) {}

    ArchiveResult append(const QByteArray& bytes);
    // Delivers the rest after the last newline as the last line.
    ArchiveResult finish();

    qsizetype pendingSize() const { return m_pending.size(); }

private:
    QByteArray m_pending;
    LineConsumer m_consume;
};
