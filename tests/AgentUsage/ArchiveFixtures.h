#pragma once

#include <QByteArray>

#include <zstd.h>

#include <cstdint>
#include <random>

// zstd data for tests, made at run time.
namespace ArchiveFixtures {

// One complete zstd frame holding `content`.
inline QByteArray zstdFrame(const QByteArray& content, int level = 3)
{
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(content.size()))), Qt::Uninitialized);
    const size_t written = ZSTD_compress(out.data(), size_t(out.size()), content.constData(),
                                         size_t(content.size()), level);
    if (ZSTD_isError(written))
        return {};
    out.resize(qsizetype(written));
    return out;
}

// One zstd frame holding `content`, ending in the content checksum that the decoder verifies.
inline QByteArray zstdFrameWithChecksum(const QByteArray& content)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(content.size()))), Qt::Uninitialized);
    const size_t written = ZSTD_compress2(context, out.data(), size_t(out.size()), content.constData(),
                                          size_t(content.size()));
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(written))
        return {};
    out.resize(qsizetype(written));
    return out;
}

// A hand-made frame whose header declares a window of 2^windowLog bytes (no content size, no
// checksum), holding `content` (at most 255 bytes) in one raw block. The encoder never declares a
// larger window than the content needs, so oversize windows have to be written by hand.
inline QByteArray frameDeclaringWindow(int windowLog, const QByteArray& content)
{
    QByteArray frame;
    frame.append("\x28\xB5\x2F\xFD", 4);          // magic number, little-endian
    frame.append(char(0x00));                      // descriptor: window descriptor follows
    frame.append(char((windowLog - 10) << 3));     // exponent, mantissa 0
    const uint32_t blockHeader = (uint32_t(content.size()) << 3) | 1u; // raw, last block
    frame.append(char(blockHeader & 0xFF));
    frame.append(char((blockHeader >> 8) & 0xFF));
    frame.append(char((blockHeader >> 16) & 0xFF));
    frame.append(content);
    return frame;
}

// A frame in the pre-1.0 v0.7 format declaring a window of 2^windowLog bytes, holding `content`
// (at most 255 bytes) in one raw block.
inline QByteArray legacyV07Frame(int windowLog, const QByteArray& content)
{
    QByteArray frame;
    frame.append("\x27\xB5\x2F\xFD", 4);          // v0.7 magic number, little-endian
    frame.append(char(0x00));                      // descriptor: window descriptor follows
    frame.append(char((windowLog - 10) << 3));
    frame.append(char(0x40));                      // raw block
    frame.append(char(0x00));
    frame.append(char(content.size()));
    frame.append(content);
    frame.append("\xC0\x00\x00", 3);              // end-of-frame block
    return frame;
}

// Bytes that compress poorly, so that compressed sizes stay near the content size.
inline QByteArray noise(qsizetype size, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

// Text lines "line <n>\n" up to at least `size` bytes.
inline QByteArray textLines(qsizetype size)
{
    QByteArray text;
    for (int n = 0; text.size() < size; ++n)
        text += "line " + QByteArray::number(n) + '\n';
    return text;
}

} // namespace ArchiveFixtures
