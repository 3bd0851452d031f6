// Runs the shared reader contract against a small reference reader built only from the shared
// helpers, so that the contract itself is known to pass for a correct reader.

#include "AgentUsageAdapterContract.h"

#include "AgentUsage/LocalUsageReader.h"

#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <QSet>

#include <unistd.h>

namespace {

// Lines {"session": s, "id": e, "ts": t, "usage": {"total": n}} in *.jsonl files; a file that
// cannot be read is counted and its last good parse is not used.
class ReferenceJsonlAdapter final : public AgentUsageAdapter {
public:
    std::int64_t unreadableSourceCount() const override { return m_unreadable; }

    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime&) override
    {
        m_unreadable = 0;
        QList<std::pair<QString, AdapterUsageEvent>> events;
        QHash<QString, Entry> kept;
        for (const QString& path : LocalUsageReader::files(folder, QStringLiteral("jsonl"))) {
            const QFileInfo info(path);
            const auto signature = std::make_pair(info.lastModified().toMSecsSinceEpoch(), info.size());
            auto cached = m_cache.constFind(path);
            if (cached == m_cache.cend() || cached->signature != signature) {
                Entry entry{signature, {}};
                const auto outcome = LocalUsageReader::lines(path, [&](simdjson::dom::object line) {
                    std::string_view session, id;
                    if (line["session"].get(session) || line["id"].get(id))
                        return;
                    entry.events.append({QString::fromUtf8(session.data(), qsizetype(session.size())),
                                         {QString::fromUtf8(id.data(), qsizetype(id.size())),
                                          LocalUsageReader::date(line["ts"]),
                                          {.totalTokens = LocalUsageReader::integer(line["usage"]["total"])}}});
                });
                if (outcome != JsonLineStreamer::Outcome::complete) {
                    ++m_unreadable;
                    continue;
                }
                cached = kept.insert(path, entry);
            } else {
                kept.insert(path, *cached);
            }
            events += cached->events;
        }
        m_cache = kept;
        return LocalUsageReader::grouped(events);
    }

    void clearCache() override
    {
        m_cache.clear();
        LocalUsageReader::releaseLineBuffers();
    }
    std::size_t heldBufferBytes() const override { return LocalUsageReader::lineBufferBytes(); }

private:
    struct Entry {
        std::pair<qint64, qint64> signature;
        QList<std::pair<QString, AdapterUsageEvent>> events;
    };
    QHash<QString, Entry> m_cache;
    std::int64_t m_unreadable = 0;
};

QByteArray line(const char* session, const char* id, qint64 seconds, int total)
{
    return QByteArray("{\"session\":\"") + session + "\",\"id\":\"" + id + "\",\"ts\":" + QByteArray::number(seconds)
           + ",\"usage\":{\"total\":" + QByteArray::number(total) + "}}\n";
}

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()); }

class ReferenceJsonlAdapterTest : public AgentUsageAdapterContract {
protected:
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<ReferenceJsonlAdapter>(); }

    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.write("root/a.jsonl", line("s1", "e1", 1'700'000'000, 10) + line("s1", "e2", 1'700'000'100, 5)
                                       + line("s1", "e1", 1'700'000'050, 12));
        tree.write("root/sub/b.jsonl", line("s2", "e1", 1'700'000'200, 7));
        return {{"s1", 17, 2, at(1'700'000'100)}, {"s2", 7, 1, at(1'700'000'200)}};
    }

    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        tree.append("root/sub/b.jsonl", line("s2", "e2", 1'700'000'300, 1));
        // Same second as the first write: only the size tells the cache that the file changed.
        tree.touch("root/sub/b.jsonl", QFileInfo(tree.path("root/a.jsonl")).lastModified());
        return QList<ExpectedAdapterSession>{{"s1", 17, 2, {}}, {"s2", 8, 2, at(1'700'000'300)}};
    }

    std::optional<std::int64_t> addUnreadableSource(FixtureTree& tree) override
    {
        tree.mkdir("root/c.jsonl.d");
        // A folder named like a log is not listed at all; a file the reader cannot read is.
        tree.write("root/broken.jsonl", line("s9", "e1", 1'700'000'000, 1));
        tree.chmod("root/broken.jsonl", 0);
        return 1;
    }
};

} // namespace

MORROWDIAL_ADAPTER_CONTRACT_TESTS(ReferenceJsonlAdapterTest)
