// Decoding speed of the archive reader against libzstd's own streaming loop on the same frame,
// and the line splitter and SHA-256 on the decoded bytes.
#include "AgentUsage/ArchiveReader.h"
#include "AgentUsage/Sha256.h"

#include <benchmark/benchmark.h>

#include <zstd.h>

#include <vector>

namespace {

// About 32 MiB of transcript-like JSON lines.
const QByteArray& transcript()
{
    static const QByteArray text = [] {
        QByteArray t;
        for (int n = 0; t.size() < (32 << 20); ++n) {
            t += "{\"type\":\"message\",\"id\":\"m" + QByteArray::number(n)
                + "\",\"timestamp\":\"2026-01-02T03:04:05.000Z\",\"message\":{\"role\":\"assistant\","
                  "\"usage\":{\"input\":" + QByteArray::number(n % 997) + ",\"output\":" + QByteArray::number(n % 89)
                + ",\"cacheRead\":12,\"cacheWrite\":0,\"totalTokens\":" + QByteArray::number(n % 997 + n % 89 + 12)
                + "}}}\n";
        }
        return t;
    }();
    return text;
}

const QByteArray& frame()
{
    static const QByteArray compressed = [] {
        const QByteArray& text = transcript();
        QByteArray out(qsizetype(ZSTD_compressBound(size_t(text.size()))), Qt::Uninitialized);
        out.resize(qsizetype(ZSTD_compress(out.data(), size_t(out.size()), text.constData(), size_t(text.size()), 3)));
        return out;
    }();
    return compressed;
}

void BM_LibzstdStreamingLoop(benchmark::State& state)
{
    const QByteArray& input = frame();
    std::vector<char> output(65536);
    for (auto _ : state) {
        ZSTD_DStream* stream = ZSTD_createDStream();
        size_t total = 0;
        for (qsizetype offset = 0; offset < input.size(); offset += 65536) {
            ZSTD_inBuffer in = {input.constData() + offset, size_t(std::min<qsizetype>(65536, input.size() - offset)), 0};
            do {
                ZSTD_outBuffer out = {output.data(), output.size(), 0};
                ZSTD_decompressStream(stream, &out, &in);
                total += out.pos;
                if (out.pos < output.size() && in.pos == in.size)
                    break;
            } while (true);
        }
        ZSTD_freeDStream(stream);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * transcript().size());
}
BENCHMARK(BM_LibzstdStreamingLoop)->Unit(benchmark::kMillisecond);

void BM_ArchiveReaderCompressed(benchmark::State& state)
{
    for (auto _ : state) {
        qint64 total = 0;
        AgentArchiveReader::readData(frame(), true, qint64(1) << 30, [&total](const QByteArray& bytes) {
            total += bytes.size();
            return ArchiveResult();
        });
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * transcript().size());
}
BENCHMARK(BM_ArchiveReaderCompressed)->Unit(benchmark::kMillisecond);

void BM_ArchiveReaderCompressedIntoLines(benchmark::State& state)
{
    for (auto _ : state) {
        qint64 lines = 0;
        ArchiveLines splitter([&lines](const QByteArray&) {
            ++lines;
            return ArchiveResult();
        });
        AgentArchiveReader::readData(frame(), true, qint64(1) << 30,
                                     [&splitter](const QByteArray& bytes) { return splitter.append(bytes); });
        splitter.finish();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * transcript().size());
}
BENCHMARK(BM_ArchiveReaderCompressedIntoLines)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Sha256::hexDigest(transcript()));
    state.SetBytesProcessed(state.iterations() * transcript().size());
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
