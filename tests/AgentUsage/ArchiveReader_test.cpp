#include "AgentUsage/ArchiveReader.h"

#include "ArchiveFixtures.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QList>

using namespace ArchiveFixtures;

namespace {

constexpr qint64 kNoLimit = qint64(1) << 40;

// Collects what a read hands on, one entry per delivery.
struct Sink {
    QList<QByteArray> deliveries;
    AgentArchiveReader::Consumer consumer()
    {
        return [this](const QByteArray& bytes) -> ArchiveResult {
            deliveries.append(bytes);
            return std::nullopt;
        };
    }
    QByteArray joined() const
    {
        QByteArray all;
        for (const QByteArray& d : deliveries)
            all += d;
        return all;
    }
};

// A source handing out the given pieces in order, then the end.
AgentArchiveReader::Source pieces(QList<QByteArray> list)
{
    return [list, index = qsizetype(0)](QByteArray& chunk) mutable -> ArchiveResult {
        chunk = index < list.size() ? list[index++] : QByteArray();
        return std::nullopt;
    };
}

TEST(ArchiveReader, EmptyInputSucceedsPlainAndIsTruncatedCompressed)
{
    Sink plain;
    EXPECT_EQ(AgentArchiveReader::readData({}, false, kNoLimit, plain.consumer()), std::nullopt);
    EXPECT_TRUE(plain.deliveries.isEmpty());

    Sink compressed;
    EXPECT_EQ(AgentArchiveReader::readData({}, true, kNoLimit, compressed.consumer()),
              ArchiveResult(ArchiveReadError::truncated));
    EXPECT_TRUE(compressed.deliveries.isEmpty());
}

TEST(ArchiveReader, PlainLimitIsCheckedBeforeDelivery)
{
    Sink exact;
    EXPECT_EQ(AgentArchiveReader::readData(QByteArray(100, 'x'), false, 100, exact.consumer()), std::nullopt);
    EXPECT_EQ(exact.joined(), QByteArray(100, 'x'));

    Sink over;
    EXPECT_EQ(AgentArchiveReader::readData(QByteArray(101, 'x'), false, 100, over.consumer()),
              ArchiveResult(ArchiveReadError::tooLarge));
    EXPECT_TRUE(over.deliveries.isEmpty());
}

TEST(ArchiveReader, BufferIsReadInSlicesOf64KiB)
{
    const QByteArray data = noise(65537);
    Sink sink;
    EXPECT_EQ(AgentArchiveReader::readData(data, false, kNoLimit, sink.consumer()), std::nullopt);
    ASSERT_EQ(sink.deliveries.size(), 2);
    EXPECT_EQ(sink.deliveries[0].size(), 65536);
    EXPECT_EQ(sink.deliveries[1].size(), 1);
    EXPECT_EQ(sink.joined(), data);
}

TEST(ArchiveReader, DeliveredPlainBytesStayValidAfterTheRead)
{
    Sink sink;
    {
        QByteArray data = textLines(1000);
        ASSERT_EQ(AgentArchiveReader::readData(data, false, kNoLimit, sink.consumer()), std::nullopt);
        data.fill('#');
    }
    EXPECT_EQ(sink.joined(), textLines(1000));
}

TEST(ArchiveReader, CompressedFramesDecodeInOrder)
{
    const QByteArray first = textLines(200000);
    const QByteArray second = noise(70000);
    Sink sink;
    EXPECT_EQ(AgentArchiveReader::readData(zstdFrame(first) + zstdFrame(second), true, kNoLimit,
                                           sink.consumer()),
              std::nullopt);
    EXPECT_EQ(sink.joined(), first + second);
    for (const QByteArray& delivery : sink.deliveries)
        EXPECT_LE(delivery.size(), AgentArchiveReader::sliceSize);
}

TEST(ArchiveReader, SecondFrameCutInHalfIsTruncatedAfterTheFirstWasDelivered)
{
    const QByteArray first = textLines(5000);
    const QByteArray second = zstdFrame(noise(5000, 3));
    Sink sink;
    EXPECT_EQ(AgentArchiveReader::readData(zstdFrame(first) + second.left(second.size() / 2), true,
                                           kNoLimit, sink.consumer()),
              ArchiveResult(ArchiveReadError::truncated));
    EXPECT_TRUE(sink.joined().startsWith(first));
}

TEST(ArchiveReader, OutputFillingTheBufferExactlyLosesNothing)
{
    // Stored (incompressible) blocks in 64 KiB slices fill the 64 KiB output buffer exactly,
    // and text fed a few bytes at a time makes the decoder hold a whole decoded block that it
    // hands out over several full buffers; no byte may be lost at a slice's end.
    struct Case {
        const char* name;
        QByteArray content;
        qsizetype slice;
    };
    const QList<Case> cases = {
        {"stored 128 KiB", noise(131072), AgentArchiveReader::sliceSize},
        {"stored 200000", noise(200000), AgentArchiveReader::sliceSize},
        {"text 200000 in 7-byte slices", textLines(200000).left(200000), 7},
        {"text 131073 in 1-byte slices", textLines(131073).left(131073), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray frame = zstdFrame(c.content);
        QList<QByteArray> slices;
        for (qsizetype at = 0; at < frame.size(); at += c.slice)
            slices.append(frame.mid(at, c.slice));
        Sink sink;
        EXPECT_EQ(AgentArchiveReader::read(pieces(slices), true, kNoLimit, sink.consumer()), std::nullopt);
        EXPECT_EQ(sink.joined(), c.content);
    }
    Sink sink;
    EXPECT_EQ(AgentArchiveReader::readData(zstdFrame(noise(131072)), true, kNoLimit, sink.consumer()), std::nullopt);
    EXPECT_EQ(sink.joined(), noise(131072));
}

TEST(ArchiveReader, CompressedLimitStopsBeforeDeliveringTheExcess)
{
    const QByteArray content = textLines(300000);
    Sink sink;
    EXPECT_EQ(AgentArchiveReader::readData(zstdFrame(content), true, 100000, sink.consumer()),
              ArchiveResult(ArchiveReadError::tooLarge));
    EXPECT_LE(sink.joined().size(), 100000);
    EXPECT_TRUE(content.startsWith(sink.joined()));

    Sink exact;
    EXPECT_EQ(AgentArchiveReader::readData(zstdFrame(content), true, content.size(), exact.consumer()),
              std::nullopt);
    EXPECT_EQ(exact.joined(), content);
}

TEST(ArchiveReader, BadCompressedInputIsInvalid)
{
    const QByteArray frame = zstdFrame(textLines(4000));
    QByteArray badChecksum = zstdFrameWithChecksum(textLines(4000));
    badChecksum[badChecksum.size() - 2] = char(badChecksum[badChecksum.size() - 2] ^ 0x5A);
    struct Case {
        const char* name;
        QByteArray input;
    };
    for (const Case& c : {Case{"plain text", textLines(100)}, Case{"window 2^27", frameDeclaringWindow(27, "x")},
                          Case{"trailing garbage", frame + "junk"}, Case{"checksum mismatch", badChecksum}}) {
        SCOPED_TRACE(c.name);
        Sink sink;
        EXPECT_EQ(AgentArchiveReader::readData(c.input, true, kNoLimit, sink.consumer()),
                  ArchiveResult(ArchiveReadError::invalid));
    }
}

TEST(ArchiveReader, ErrorsOfSourceAndConsumerPassThroughUnchanged)
{
    const ArchiveFailure sourceFailure = ArchiveFailure::source(QStringLiteral("disk on fire"));
    int calls = 0;
    const AgentArchiveReader::Source failing = [&](QByteArray& chunk) -> ArchiveResult {
        if (++calls == 1) {
            chunk = zstdFrame("abc");
            return std::nullopt;
        }
        return sourceFailure;
    };
    Sink sink;
    EXPECT_EQ(AgentArchiveReader::read(failing, true, kNoLimit, sink.consumer()), ArchiveResult(sourceFailure));
    EXPECT_EQ(sink.joined(), QByteArray("abc"));

    int consumed = 0;
    const auto refusing = [&](const QByteArray&) -> ArchiveResult {
        ++consumed;
        return ArchiveReadError::invalid;
    };
    for (const bool compressed : {false, true}) {
        consumed = 0;
        const QByteArray input = compressed ? zstdFrame(noise(200000)) : noise(200000);
        EXPECT_EQ(AgentArchiveReader::readData(input, compressed, kNoLimit, refusing),
                  ArchiveResult(ArchiveReadError::invalid));
        EXPECT_EQ(consumed, 1);
    }
}

TEST(ArchiveReader, ReadsFilesPlainAndCompressed)
{
    FixtureTree tree;
    const QByteArray content = textLines(150000);
    const QString plain = tree.write("t.jsonl", content);
    const QString packed = tree.write("t.jsonl.zst", zstdFrame(content));
    const QString cut = tree.write("cut.jsonl.zst", zstdFrame(content).chopped(5));

    Sink a;
    EXPECT_EQ(AgentArchiveReader::readFile(plain, false, kNoLimit, a.consumer()), std::nullopt);
    EXPECT_EQ(a.joined(), content);
    Sink b;
    EXPECT_EQ(AgentArchiveReader::readFile(packed, true, kNoLimit, b.consumer()), std::nullopt);
    EXPECT_EQ(b.joined(), content);
    Sink c;
    EXPECT_EQ(AgentArchiveReader::readFile(cut, true, kNoLimit, c.consumer()),
              ArchiveResult(ArchiveReadError::truncated));
}

TEST(ArchiveReader, UnreadableFilesAreSourceFailures)
{
    FixtureTree tree;
    const QString folder = tree.mkdir("folder");
    for (const QString& path : {tree.path("missing.jsonl"), folder}) {
        SCOPED_TRACE(path.toStdString());
        Sink sink;
        const ArchiveResult result = AgentArchiveReader::readFile(path, false, kNoLimit, sink.consumer());
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->isSourceFailure());
        EXPECT_FALSE(result->sourceMessage.isEmpty());
        EXPECT_TRUE(sink.deliveries.isEmpty());
    }
}

// ArchiveLines

struct LineSink {
    QList<QByteArray> lines;
    ArchiveLines::LineConsumer consumer()
    {
        return [this](const QByteArray& line) -> ArchiveResult {
            lines.append(line);
            return std::nullopt;
        };
    }
};

TEST(ArchiveLines, SplitsAtNewlinesSkipsEmptyLinesAndKeepsCarriageReturns)
{
    LineSink sink;
    ArchiveLines lines(sink.consumer());
    EXPECT_EQ(lines.append("a\n\nb"), std::nullopt);
    EXPECT_EQ(sink.lines, QList<QByteArray>({"a"}));
    EXPECT_EQ(lines.finish(), std::nullopt);
    EXPECT_EQ(sink.lines, QList<QByteArray>({"a", "b"}));

    LineSink crlf;
    ArchiveLines windows(crlf.consumer());
    EXPECT_EQ(windows.append("\nx\r\ny\r\n"), std::nullopt);
    EXPECT_EQ(windows.finish(), std::nullopt);
    EXPECT_EQ(crlf.lines, QList<QByteArray>({"x\r", "y\r"}));
}

TEST(ArchiveLines, LineSplitAcrossAppendsIsDeliveredOnceWhole)
{
    LineSink sink;
    ArchiveLines lines(sink.consumer());
    for (const char* piece : {"{\"a\":", "1,", "\"b\":2}\n{\"c\"", ":3}"})
        EXPECT_EQ(lines.append(piece), std::nullopt);
    EXPECT_EQ(sink.lines, QList<QByteArray>({"{\"a\":1,\"b\":2}"}));
    EXPECT_EQ(lines.finish(), std::nullopt);
    EXPECT_EQ(sink.lines, QList<QByteArray>({"{\"a\":1,\"b\":2}", "{\"c\":3}"}));
    EXPECT_EQ(lines.finish(), std::nullopt);
    EXPECT_EQ(sink.lines.size(), 2);
}

TEST(ArchiveLines, LineCapIs16MiB)
{
    const qsizetype cap = ArchiveLines::maxLineLength;
    {
        LineSink sink;
        ArchiveLines lines(sink.consumer());
        // Built from two appends so that the cap is checked on the joined line.
        EXPECT_EQ(lines.append(QByteArray(cap - 10, 'a')), std::nullopt);
        EXPECT_EQ(lines.append(QByteArray(10, 'a') + "\nz"), std::nullopt);
        ASSERT_EQ(sink.lines.size(), 1);
        EXPECT_EQ(sink.lines[0].size(), cap);
    }
    {
        LineSink sink;
        ArchiveLines lines(sink.consumer());
        EXPECT_EQ(lines.append(QByteArray(cap - 10, 'a')), std::nullopt);
        EXPECT_EQ(lines.append(QByteArray(11, 'a') + "\n"), ArchiveResult(ArchiveReadError::tooLarge));
        EXPECT_TRUE(sink.lines.isEmpty());
    }
    {
        // An unfinished rest over the cap fails at once, before any newline arrives.
        LineSink sink;
        ArchiveLines lines(sink.consumer());
        EXPECT_EQ(lines.append(QByteArray(cap, 'a')), std::nullopt);
        EXPECT_EQ(lines.append("a"), ArchiveResult(ArchiveReadError::tooLarge));
    }
}

TEST(ArchiveLines, ConsumerErrorStopsAppendAndFinishKeepsTheRest)
{
    int calls = 0;
    ArchiveLines lines([&](const QByteArray& line) -> ArchiveResult {
        ++calls;
        if (line == "bad")
            return ArchiveReadError::invalid;
        return std::nullopt;
    });
    EXPECT_EQ(lines.append("ok\nbad\nnever\n"), ArchiveResult(ArchiveReadError::invalid));
    EXPECT_EQ(calls, 2);

    ArchiveLines tail([](const QByteArray&) -> ArchiveResult { return ArchiveReadError::invalid; });
    EXPECT_EQ(tail.append("partial"), std::nullopt);
    EXPECT_EQ(tail.finish(), ArchiveResult(ArchiveReadError::invalid));
    EXPECT_EQ(tail.pendingSize(), 7);
}

TEST(ArchiveLines, FedByACompressedReadGivesTheOriginalLines)
{
    QByteArray content;
    QList<QByteArray> expected;
    for (int n = 0; n < 20000; ++n) {
        expected.append("{\"n\":" + QByteArray::number(n) + ",\"pad\":\"" + QByteArray(n % 97, 'p') + "\"}");
        content += expected.last() + '\n';
    }
    LineSink sink;
    ArchiveLines lines(sink.consumer());
    ASSERT_EQ(AgentArchiveReader::readData(zstdFrame(content), true, kNoLimit,
                                           [&](const QByteArray& bytes) { return lines.append(bytes); }),
              std::nullopt);
    ASSERT_EQ(lines.finish(), std::nullopt);
    EXPECT_EQ(sink.lines, expected);
}

} // namespace
