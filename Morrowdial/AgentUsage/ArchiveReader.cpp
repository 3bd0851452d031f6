#include "AgentUsage/ArchiveReader.h"

#include "Platform/RegularFile.h"
#include "MDArchiveDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace AgentArchiveReader {

namespace {

struct DecoderDeleter {
    void operator()(MDArchiveDecoder* decoder) const { MDArchiveDecoderDestroy(decoder); }
};

ArchiveResult readPlain(const Source& next, qint64 limit, const Consumer& consume)
{
    qint64 total = 0;
    QByteArray input;
    for (;;) {
        if (ArchiveResult failure = next(input))
            return failure;
        if (input.isEmpty())
            return std::nullopt;
        total += input.size();
        if (total > limit)
            return ArchiveReadError::tooLarge;
        if (ArchiveResult failure = consume(input))
            return failure;
    }
}

ArchiveResult readCompressed(const Source& next, qint64 limit, const Consumer& consume)
{
    std::unique_ptr<MDArchiveDecoder, DecoderDeleter> decoder(MDArchiveDecoderCreate());
    if (!decoder)
        return ArchiveReadError::invalid;
    QByteArray output(sliceSize, Qt::Uninitialized);
    qint64 total = 0;
    int32_t frameFinished = 0;
    QByteArray input;
    for (;;) {
        if (ArchiveResult failure = next(input))
            return failure;
        if (input.isEmpty())
            return frameFinished == 1 ? ArchiveResult() : ArchiveResult(ArchiveReadError::truncated);

        qsizetype position = 0;
        for (;;) {
            size_t consumed = 0;
            size_t produced = 0;
            if (!MDArchiveDecoderProcess(decoder.get(), input.constData() + position,
                                         size_t(input.size() - position), &consumed, output.data(),
                                         size_t(output.size()), &produced, &frameFinished))
                return ArchiveReadError::invalid;
            total += qint64(produced);
            if (total > limit)
                return ArchiveReadError::tooLarge;
            if (produced > 0) {
                if (ArchiveResult failure = consume(QByteArray(output.constData(), qsizetype(produced))))
                    return failure;
            }
            position += qsizetype(consumed);
            if (consumed == 0 && produced == 0) {
                if (position < input.size())
                    return ArchiveReadError::invalid;
                break;
            }
            // A full output buffer may leave decoded bytes inside the decoder even when the
            // input slice is used up.
            const bool outputFull = produced == size_t(output.size()) && frameFinished == 0;
            if (position >= input.size() && !outputFull)
                break;
        }
    }
}

} // namespace

ArchiveResult read(const Source& next, bool compressed, qint64 limit, const Consumer& consume)
{
    return compressed ? readCompressed(next, limit, consume) : readPlain(next, limit, consume);
}

ArchiveResult readData(const QByteArray& data, bool compressed, qint64 limit, const Consumer& consume)
{
    qsizetype offset = 0;
    const Source next = [&data, &offset](QByteArray& chunk) -> ArchiveResult {
        const qsizetype length = std::min(sliceSize, data.size() - offset);
        // A view into `data`, which outlives the read; the decoder copies nothing it keeps.
        chunk = length > 0 ? QByteArray::fromRawData(data.constData() + offset, length) : QByteArray();
        offset += length;
        return std::nullopt;
    };
    if (compressed)
        return readCompressed(next, limit, consume);
    // Plain slices go to the consumer, which may keep them: hand it copies, not views.
    const Source copying = [&next](QByteArray& chunk) -> ArchiveResult {
        ArchiveResult failure = next(chunk);
        chunk.detach();
        return failure;
    };
    return readPlain(copying, limit, consume);
}

ArchiveResult readFile(const QString& path, bool compressed, qint64 limit, const Consumer& consume)
{
    // Transcripts are listed without their links, so a link here was swapped in since.
    const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse);
    if (!file.isOpen())
        return ArchiveFailure::source(file.errorText());
    const int fd = file.descriptor();

    const Source next = [fd](QByteArray& chunk) -> ArchiveResult {
        chunk.resize(sliceSize);
        for (;;) {
            const ssize_t count = ::read(fd, chunk.data(), size_t(sliceSize));
            if (count >= 0) {
                chunk.resize(qsizetype(count));
                return std::nullopt;
            }
            if (errno != EINTR) {
                chunk.clear();
                return ArchiveFailure::source(QString::fromLocal8Bit(std::strerror(errno)));
            }
        }
    };
    return read(next, compressed, limit, consume);
}

} // namespace AgentArchiveReader

ArchiveResult ArchiveLines::append(const QByteArray& bytes)
{
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size_t(size - start));
        if (found == nullptr)
            break;
        const qsizetype end = static_cast<const char*>(found) - data;
        const qsizetype length = m_pending.size() + (end - start);
        if (length > maxLineLength)
            return ArchiveReadError::tooLarge;
        QByteArray line;
        line.swap(m_pending);
        line.append(data + start, end - start);
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (ArchiveResult failure = m_consume(line))
            return failure;
    }
    m_pending.append(data + start, size - start);
    if (m_pending.size() > maxLineLength)
        return ArchiveReadError::tooLarge;
    return std::nullopt;
}

ArchiveResult ArchiveLines::finish()
{
    if (m_pending.isEmpty())
        return std::nullopt;
    if (ArchiveResult failure = m_consume(m_pending))
        return failure;
    m_pending.clear();
    return std::nullopt;
}
