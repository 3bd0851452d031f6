#include "MDArchiveDecoder.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <QList>

#include <memory>
#include <vector>

using namespace ArchiveFixtures;

namespace {

struct DecoderDeleter {
    void operator()(MDArchiveDecoder* decoder) const { MDArchiveDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<MDArchiveDecoder, DecoderDeleter>;

struct Decoded {
    bool ok = true;
    QByteArray output;
    int32_t lastFrameFinished = 0;
    int steps = 0;
};

// Feeds all of `input` through one decoder with an output buffer of `capacity` bytes, stepping
// on while input remains or the output buffer came back full; stops at the first error.
Decoded decodeAll(const QByteArray& input, size_t capacity)
{
    Decoder decoder(MDArchiveDecoderCreate());
    Decoded result;
    std::vector<char> buffer(capacity);
    qsizetype position = 0;
    for (;;) {
        size_t consumed = 0;
        size_t produced = 0;
        result.ok = MDArchiveDecoderProcess(decoder.get(), input.constData() + position,
                                            size_t(input.size() - position), &consumed,
                                            buffer.data(), capacity, &produced,
                                            &result.lastFrameFinished);
        ++result.steps;
        if (!result.ok)
            return result;
        result.output.append(buffer.data(), qsizetype(produced));
        position += qsizetype(consumed);
        if (consumed == 0 && produced == 0)
            return result;
        if (position >= input.size() && produced < capacity)
            return result;
    }
}

TEST(ArchiveDecoder, DecodesOneFrameAndReportsItFinished)
{
    const QByteArray content = textLines(10000);
    const Decoded decoded = decodeAll(zstdFrame(content), 1 << 20);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.output, content);
    EXPECT_EQ(decoded.lastFrameFinished, 1);
}

TEST(ArchiveDecoder, TwoFramesBackToBackDecodeToTheirConcatenation)
{
    const QByteArray first = textLines(3000);
    const QByteArray second = noise(5000);
    const Decoded decoded = decodeAll(zstdFrame(first) + zstdFrame(second), 1 << 20);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.output, first + second);
    EXPECT_EQ(decoded.lastFrameFinished, 1);
}

TEST(ArchiveDecoder, TruncatedFrameIsNoErrorButNeverFinishes)
{
    const QByteArray content = noise(4000);
    const QByteArray frame = zstdFrame(content);
    for (const qsizetype cut : {qsizetype(1), qsizetype(4), qsizetype(10), frame.size() / 2, frame.size() - 1}) {
        SCOPED_TRACE(cut);
        const Decoded decoded = decodeAll(frame.left(cut), 1 << 20);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.lastFrameFinished, 0);
        EXPECT_TRUE(content.startsWith(decoded.output));
    }
}

TEST(ArchiveDecoder, OutputFillingTheBufferExactlyFinishesOnTheNextStep)
{
    const QByteArray content = noise(4096);
    const QByteArray frame = zstdFrame(content);
    Decoder decoder(MDArchiveDecoderCreate());
    std::vector<char> buffer(size_t(content.size()));
    size_t consumed = 0;
    size_t produced = 0;
    int32_t finished = -1;
    ASSERT_TRUE(MDArchiveDecoderProcess(decoder.get(), frame.constData(), size_t(frame.size()),
                                        &consumed, buffer.data(), buffer.size(), &produced, &finished));
    EXPECT_EQ(produced, buffer.size());
    EXPECT_EQ(QByteArray(buffer.data(), qsizetype(produced)), content);
    if (finished == 0) {
        // The frame end was not yet confirmed: a step with what is left of the input must
        // finish it without producing anything more.
        size_t moreConsumed = 0;
        ASSERT_TRUE(MDArchiveDecoderProcess(decoder.get(), frame.constData() + consumed,
                                            size_t(frame.size()) - consumed, &moreConsumed,
                                            buffer.data(), buffer.size(), &produced, &finished));
        EXPECT_EQ(produced, 0u);
        consumed += moreConsumed;
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(consumed, size_t(frame.size()));
}

TEST(ArchiveDecoder, WindowsUpTo2Pow26AreAcceptedAndLargerOnesRejected)
{
    struct Case {
        int windowLog;
        bool accepted;
    };
    for (const Case c : {Case{10, true}, Case{20, true}, Case{26, true}, Case{27, false}, Case{31, false}}) {
        SCOPED_TRACE(c.windowLog);
        const Decoded decoded = decodeAll(frameDeclaringWindow(c.windowLog, "hello"), 1024);
        EXPECT_EQ(decoded.ok, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(decoded.output, QByteArray("hello"));
            EXPECT_EQ(decoded.lastFrameFinished, 1);
        }
    }
}

// The library's decoders for the pre-1.0 formats ignore the window maximum (they accept 2^27),
// so those formats are refused whole, however the input is cut.
TEST(ArchiveDecoder, PreReleaseFormatsAreRefused)
{
    struct Case {
        const char* name;
        QByteArray input;
    };
    const QList<Case> cases = {
        {"v0.7, window 2^20", legacyV07Frame(20, "abc\n")},
        {"v0.7, window 2^27", legacyV07Frame(27, "abc\n")},
        {"v0.7 after a current frame", zstdFrame("first\n") + legacyV07Frame(20, "abc\n")},
        // Found by the decoder fuzzer: accepted whole, refused when cut into single bytes.
        {"fuzzer input", QByteArray::fromHex("27b52ffd00802100006162630a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t capacity : {size_t(61), size_t(65536)}) {
            const Decoded decoded = decodeAll(c.input, capacity);
            EXPECT_FALSE(decoded.ok && decoded.lastFrameFinished == 1);
            EXPECT_FALSE(decoded.output.contains("abc"));
        }
    }
}

TEST(ArchiveDecoder, CorruptBytesFailTheStep)
{
    const QByteArray frame = zstdFrame(textLines(20000));
    QByteArray badMagic = frame;
    badMagic[0] = char(badMagic[0] ^ 0x01);
    QByteArray trailingGarbage = frame + QByteArray("not a frame at all");
    QByteArray badBlockType = frameDeclaringWindow(20, "hello");
    badBlockType[6] = char(badBlockType[6] | 0x06); // block type 3 is reserved

    for (const QByteArray& input : {badMagic, trailingGarbage, badBlockType, QByteArray(64, '\0')}) {
        const Decoded decoded = decodeAll(input, 1 << 20);
        EXPECT_FALSE(decoded.ok);
        EXPECT_EQ(decoded.lastFrameFinished, 0);
    }
}

TEST(ArchiveDecoder, EmptyStepsAndNullHandlesAreHarmless)
{
    Decoder decoder(MDArchiveDecoderCreate());
    ASSERT_NE(decoder, nullptr);
    char out[16];
    size_t consumed = 99;
    size_t produced = 99;
    int32_t finished = 99;
    EXPECT_TRUE(MDArchiveDecoderProcess(decoder.get(), nullptr, 0, &consumed, out, sizeof out,
                                        &produced, &finished));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(finished, 0);

    EXPECT_FALSE(MDArchiveDecoderProcess(nullptr, "x", 1, &consumed, out, sizeof out, &produced, &finished));
    MDArchiveDecoderDestroy(nullptr);
}

} // namespace
