// Agent log scanning: cold scans of synthetic Claude Code and Codex trees (bytes per second on
// page-cached files), a Codex tree of sessions written before this week (read from their end),
// rescans where no file or one file changed, of 300 small files and of a heavy month, a cold scan
// of one long Claude Code session and 4,999 small ones, cold scans of chains of Codex forks by
// reference, and the peak resident memory of a cold scan. The trees are generated at start-up under $TMPDIR and
// removed at exit; MORROWDIAL_BENCH_TREE_MB sets the size of each of the three large trees
// (default 1024).

#include "ProcessCounters.h"

#include "AgentUsage/AgentUsageCollector.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <sys/stat.h>
#include <memory>
#include <string>

namespace {

class Text {
public:
    // Deterministic filler that compresses and parses like prose.
    QByteArray words(int length)
    {
        static const char* const vocabulary[] = {"the", "function", "returns", "value", "token", "file",
                                                 "error", "path", "build", "test", "struct", "const"};
        QByteArray out;
        out.reserve(length + 16);
        while (out.size() < length) {
            m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
            out += vocabulary[(m_state >> 33) % 12];
            out += ' ';
        }
        out.truncate(length);
        return out;
    }
    std::uint64_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_state >> 20;
    }

private:
    std::uint64_t m_state = 42;
};

QByteArray isoNow(qint64 offsetSeconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-offsetSeconds).toString(Qt::ISODateWithMs).toUtf8();
}

// Claude Code sessions shaped like real histories. A reply streams into one assistant line per
// content block (thinking, text, tool call), each carrying the usage so far; three models answer
// (the main one with thinking, a second, and a small one whose short replies come without tools);
// tool results are mostly a few KiB of escaped source text and now and then hundreds of KiB or
// megabytes (a build log, a whole file), and the tool's own copy of the result follows in
// "toolUseResult"; one tool call in five writes a whole file of 5-40 KB. Texts hold escapes
// (\n, \", \\) and non-ASCII letters as real ones do.
class ClaudeSession {
public:
    ClaudeSession(Text& text, QByteArray sessionId) : m_text(text), m_sessionId(std::move(sessionId)) {}

    // One request: its assistant lines, then the tool result when it called a tool. A short
    // request is one of the small model's replies.
    QByteArray turn(const QByteArray& request, qint64 secondsAgo, bool shortRequest = false)
    {
        const std::uint64_t kind = shortRequest ? 19 : m_text.next() % 20;
        const char* model = kind < 13 ? "model-large" : kind < 18 ? "model-medium" : "model-small";
        const bool small = kind >= 18;
        const QByteArray when = isoNow(secondsAgo);
        const std::int64_t input = std::int64_t(m_text.next() % 50);
        const std::int64_t creation = std::int64_t(m_text.next() % 3000);
        const std::int64_t reads = small ? 0 : std::int64_t(m_text.next() % 120000);
        const std::int64_t output = std::int64_t(m_text.next() % 1500) + 10;
        QByteArray out;
        const auto block = [&](const QByteArray& content, std::int64_t outputSoFar) {
            const QByteArray uuid = "u" + request + "_" + QByteArray::number(++m_line);
            out += "{\"parentUuid\":\"" + m_parent + "\",\"isSidechain\":false,\"userType\":\"external\","
                   "\"cwd\":\"/home/user/project\",\"sessionId\":\"" + m_sessionId
                   + "\",\"version\":\"1.0.0\",\"gitBranch\":\"main\",\"message\":{\"id\":\"msg_" + request
                   + "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"" + model + "\",\"content\":["
                   + content + "],\"stop_reason\":null,\"stop_sequence\":null,\"usage\":{\"input_tokens\":"
                   + QByteArray::number(input) + ",\"cache_creation_input_tokens\":" + QByteArray::number(creation)
                   + ",\"cache_read_input_tokens\":" + QByteArray::number(reads) + ",\"output_tokens\":"
                   + QByteArray::number(outputSoFar) + ",\"service_tier\":\"standard\"}},\"requestId\":\"req_" + request
                   + "\",\"type\":\"assistant\",\"uuid\":\"" + uuid + "\",\"timestamp\":\"" + when + "\"}\n";
            m_parent = uuid;
        };
        if (small) {
            block("{\"type\":\"text\",\"text\":\"" + prose(120 + int(m_text.next() % 200)) + "\"}", output);
            return out;
        }
        if (kind < 13)
            block("{\"type\":\"thinking\",\"thinking\":\"" + prose(300 + int(m_text.next() % 4000))
                      + "\",\"signature\":\"" + signature(400 + int(m_text.next() % 400)) + "\"}",
                  1);
        if (m_text.next() % 3 != 0)
            block("{\"type\":\"text\",\"text\":\"" + prose(100 + int(m_text.next() % 900)) + "\"}", 1);
        const QByteArray tool = "toolu_" + request;
        // An edit, or one time in five a whole new file written.
        const QByteArray toolInput = m_text.next() % 5 == 0
                                     ? "\"content\":\"" + code(5000 + int(m_text.next() % 35000)) + "\""
                                     : "\"old_string\":\"" + code(100 + int(m_text.next() % 800))
                                           + "\",\"new_string\":\"" + code(100 + int(m_text.next() % 800)) + "\"";
        block("{\"type\":\"tool_use\",\"id\":\"" + tool + "\",\"name\":\"Edit\",\"input\":{\"file_path\":"
                  "\"/home/user/project/src/module.cpp\"," + toolInput + "}}",
              output);
        // Mostly a few KiB; one in ten 20-100 KiB, one in two hundred 0.5-2 MiB.
        const std::uint64_t size = m_text.next() % 200;
        const int length = size == 0 ? int(512 * 1024 + m_text.next() % (1536 * 1024))
                           : size < 21 ? int(20 * 1024 + m_text.next() % (80 * 1024))
                                       : int(500 + m_text.next() % 4000);
        const QByteArray result = code(length);
        const QByteArray uuid = "v" + request;
        out += "{\"parentUuid\":\"" + m_parent + "\",\"isSidechain\":false,\"userType\":\"external\","
               "\"cwd\":\"/home/user/project\",\"sessionId\":\"" + m_sessionId
               + "\",\"version\":\"1.0.0\",\"gitBranch\":\"main\",\"type\":\"user\",\"message\":{\"role\":\"user\","
                 "\"content\":[{\"tool_use_id\":\"" + tool + "\",\"type\":\"tool_result\",\"content\":\"" + result
               + "\"}]},\"uuid\":\"" + uuid + "\",\"timestamp\":\"" + when + "\",\"toolUseResult\":{\"stdout\":\""
               + result.left(length / 2) + "\",\"stderr\":\"\",\"interrupted\":false}}\n";
        m_parent = uuid;
        return out;
    }

private:
    // Prose with the odd escaped line break and non-ASCII words.
    QByteArray prose(int length)
    {
        QByteArray out = m_text.words(length);
        for (int i = 60; i + 12 < out.size(); i += 97 + int(m_text.next() % 60))
            out.replace(i, 2, i % 3 == 0 ? QByteArray("\\n") : QByteArray("\xE6\x96\x87"));
        return out;
    }
    // Source text as a JSON string: escaped quotes, line breaks and backslashes.
    QByteArray code(int length)
    {
        static const char* const lines[] = {
            "    if (value == \\\"token\\\") {\\n", "        return path.section(QLatin1Char('/'), -1);\\n",
            "    }\\n", "    const auto key = QStringLiteral(\\\"session\\\");\\n",
            "// \xE8\xAF\xBB\xE5\x8F\x96\xE6\x96\x87\xE4\xBB\xB6\\n", "\\tstd::printf(\\\"%s\\\\n\\\", name);\\n",
            "{\\\"type\\\": \\\"message\\\", \\\"count\\\": 12}\\n", "test_build_file passed in 0.03s\\n"};
        QByteArray out;
        out.reserve(length + 64);
        while (out.size() < length)
            out += lines[m_text.next() % 8];
        return out;
    }
    QByteArray signature(int length)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        QByteArray out(length, 'A');
        for (char& c : out)
            c = alphabet[m_text.next() % 64];
        return out;
    }

    Text& m_text;
    QByteArray m_sessionId;
    QByteArray m_parent = "root";
    int m_line = 0;
};

// A Claude Code session file of about `targetBytes`. A resumed session (`resumed` not empty)
// begins with the lines of the session it resumed, as they were.
QByteArray claudeFile(Text& text, qint64 targetBytes, int fileIndex, const QByteArray& resumed = {})
{
    QByteArray out;
    out.reserve(targetBytes + resumed.size() + (2 << 20));
    out += resumed;
    ClaudeSession session(text, "s" + QByteArray::number(fileIndex));
    for (int turn = 0; out.size() < resumed.size() + targetBytes; ++turn)
        out += session.turn(QByteArray::number(fileIndex) + "_" + QByteArray::number(turn), 3600 - turn % 3000);
    return out;
}

// `quietTail` bytes at the end hold no token record: the session's last turns streamed long
// outputs (some of them 1.5 MiB tool results on one line) after its last token count.
QByteArray codexFile(Text& text, qint64 targetBytes, qint64 quietTail = 0)
{
    QByteArray out;
    out.reserve(targetBytes + 8192);
    out += "{\"timestamp\":\"" + isoNow(3600) + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"x\",\"cwd\":\"/home/user\"}}\n";
    std::int64_t total = 0;
    int line = 0;
    while (out.size() < targetBytes) {
        const QByteArray when = isoNow(3600 - line % 3000);
        const bool quiet = out.size() >= targetBytes - quietTail;
        const int length = quiet && line % 40 == 0 ? (3 << 19) : 1800;
        out += "{\"timestamp\":\"" + when + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":"
               "\"assistant\",\"content\":[{\"type\":\"output_text\",\"text\":\"" + text.words(length) + "\"}]}}\n";
        if (++line % 5 == 0 && !quiet) {
            total += std::int64_t(text.next() % 20000);
            out += "{\"timestamp\":\"" + when + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":"
                   "{\"total_token_usage\":{\"input_tokens\":" + QByteArray::number(total * 3 / 4)
                   + ",\"cached_input_tokens\":" + QByteArray::number(total / 2) + ",\"output_tokens\":"
                   + QByteArray::number(total / 4) + ",\"reasoning_output_tokens\":0,\"total_tokens\":"
                   + QByteArray::number(total) + "},\"last_token_usage\":{\"total_tokens\":1}},\"rate_limits\":{\"primary\":"
                   "{\"used_percent\":12.0,\"window_minutes\":300,\"resets_at\":1773800000},\"secondary\":{\"used_percent\":"
                   "40.0,\"window_minutes\":10080,\"resets_at\":1774000000}}}}\n";
        }
    }
    return out;
}

// Code as a tool's output carries it inside a JSON text: quotes and line feeds escaped, so the
// line holds a quote every few bytes.
QByteArray escapedCode(Text& text, int length)
{
    static const char* const lines[] = {
        R"(    let path = \"src/main.rs\";\n)", R"(    if value.is_none() { return Err(\"missing\".into()); }\n)",
        R"(fn read(name: &str) -> Result<String, Error> {\n)", R"(    \"key\": \"value\", \"count\": 12,\n)",
        R"(}\n)", R"(src/lib.rs:42:    println!(\"{}\", total);\n)"};
    QByteArray out;
    out.reserve(length + 64);
    while (out.size() < length)
        out += lines[text.next() % 6];
    out.truncate(length);
    while (out.endsWith('\\'))
        out.chop(1);
    return out;
}

// A rollout shaped like the ones found in session folders after some months of use: a
// session_meta carrying the session's instructions (about 14 KB), the user's instructions and
// environment, the first prompt with `pastedBytes` pasted into it (written twice, as the response
// item and as the event), then turns of reasoning, a tool call, its token count and the tool's
// output in escaped code, and now and then an answer. `quietTail` bytes at the end hold no token
// record, as after a last turn that streamed long outputs (1.5 MiB on one line now and then).
QByteArray realCodexFile(Text& text, qint64 targetBytes, int pastedBytes, qint64 quietTail)
{
    const QByteArray started = isoNow(3600);
    QByteArray out;
    out.reserve(targetBytes + (2 << 20));
    out += "{\"timestamp\":\"" + started + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"0199\",\"timestamp\":\""
           + started + "\",\"cwd\":\"/home/user/project\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"0.46.0\","
           "\"instructions\":\"" + escapedCode(text, 14000) + "\",\"git\":{\"commit_hash\":\"4f1c\",\"branch\":\"main\"}}}\n";
    const auto item = [&](const QByteArray& when, const QByteArray& type, const QByteArray& payload) {
        out += "{\"timestamp\":\"" + when + "\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
    };
    const auto userText = [](const QByteArray& text) {
        return "{\"type\":\"message\",\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"" + text + "\"}]}";
    };
    item(started, "response_item", userText("<user_instructions>" + escapedCode(text, 3000) + "</user_instructions>"));
    item(started, "response_item", userText("<environment_context><cwd>/home/user/project</cwd></environment_context>"));
    const QByteArray prompt = "fix the failing test\\n" + escapedCode(text, pastedBytes);
    item(started, "turn_context", "{\"cwd\":\"/home/user/project\",\"model\":\"gpt-5-codex\",\"effort\":\"medium\"}");
    item(started, "response_item", userText(prompt));
    item(started, "event_msg", "{\"type\":\"user_message\",\"message\":\"" + prompt + "\",\"images\":[]}");
    std::int64_t total = 0;
    for (int turn = 0; out.size() < targetBytes; ++turn) {
        const QByteArray when = isoNow(3599 - turn % 3000);
        const bool quiet = turn > 0 && out.size() >= targetBytes - quietTail;
        item(when, "response_item",
             "{\"type\":\"reasoning\",\"summary\":[],\"encrypted_content\":\"gAAAAB" + QByteArray(3000, 'x') + "\"}");
        item(when, "response_item",
             "{\"type\":\"function_call\",\"name\":\"shell\",\"arguments\":\"{\\\"command\\\":[\\\"bash\\\",\\\"-lc\\\","
             "\\\"rg -n total src\\\"]}\",\"call_id\":\"call_" + QByteArray::number(turn) + "\"}");
        if (!quiet) {
            total += std::int64_t(text.next() % 20000);
            item(when, "event_msg",
                 "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":" + QByteArray::number(total * 3 / 4)
                     + ",\"cached_input_tokens\":" + QByteArray::number(total / 2) + ",\"output_tokens\":"
                     + QByteArray::number(total / 4) + ",\"reasoning_output_tokens\":0,\"total_tokens\":"
                     + QByteArray::number(total) + "},\"last_token_usage\":{\"total_tokens\":1}},\"rate_limits\":{\"primary\":"
                     "{\"used_percent\":12.0,\"window_minutes\":300,\"resets_at\":1773800000},\"secondary\":{\"used_percent\":"
                     "40.0,\"window_minutes\":10080,\"resets_at\":1774000000}}}");
        }
        const int outputBytes = quiet && turn % 40 == 0 ? (3 << 19) : 1000 + int(text.next() % 5000);
        item(when, "response_item",
             "{\"type\":\"function_call_output\",\"call_id\":\"call_" + QByteArray::number(turn)
                 + "\",\"output\":\"{\\\"output\\\":\\\"" + escapedCode(text, outputBytes)
                 + "\\\",\\\"metadata\\\":{\\\"exit_code\\\":0}}\"}");
        if (turn % 6 == 5)
            item(when, "event_msg", "{\"type\":\"agent_message\",\"message\":\"" + text.words(600) + "\"}");
    }
    return out;
}

// The scan time of the trees below that are not written "now": a Friday late in a month, so that
// the month holds days before the week.
QDateTime fixedScanTime()
{
    return QDateTime(QDate(2026, 3, 27), QTime(12, 0));
}

void setModified(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = time_t(ms / 1000);
    times[0].tv_nsec = long((ms % 1000) * 1'000'000);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

qint64 writeTreeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return contents.size();
    file.write(contents);
    return contents.size();
}

// A heavy month of Claude Code: 300 session files holding 125,000 requests, every tenth file a
// resumed session that begins with a copy of the one before it, and 30 more sessions with a
// subagent whose transcript (<session>/subagents/) replays five of the session's messages
// under request ids of its own before 20 answers of its own.
qint64 writeHeavyMonth(const QString& root, Text& text)
{
    constexpr int files = 300;
    constexpr int requests = 125'000;
    const QDateTime monthStart(QDate(2026, 3, 1), QTime(0, 0));
    const auto record = [&](const QByteArray& sessionId, bool sidechain, const QByteArray& messageId,
                            const QByteArray& requestId, const QDateTime& at, int cacheReads) {
        return "{\"type\":\"assistant\",\"isSidechain\":" + QByteArray(sidechain ? "true" : "false")
               + ",\"sessionId\":\"" + sessionId + "\",\"message\":{\"id\":\"" + messageId
               + "\",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"" + text.words(160)
               + "\"}],\"usage\":{\"input_tokens\":" + QByteArray::number(text.next() % 50)
               + ",\"cache_creation_input_tokens\":" + QByteArray::number(text.next() % 3000)
               + ",\"cache_read_input_tokens\":" + QByteArray::number(text.next() % cacheReads)
               + ",\"output_tokens\":" + QByteArray::number(text.next() % 900) + "}},\"requestId\":\"" + requestId
               + "\",\"uuid\":\"u" + requestId + "\",\"timestamp\":\""
               + at.toUTC().toString(Qt::ISODateWithMs).toUtf8() + "\"}\n";
    };
    qint64 written = 0;
    QByteArray previous;
    int made = 0;
    for (int f = 0; f < files; ++f) {
        const int own = requests / files + (f < requests % files ? 1 : 0);
        // Spread over the 26 days before the scan time.
        const QDateTime begin = monthStart.addSecs(qint64(f) * 26 * 86400 / files);
        const QByteArray sessionId = "s" + QByteArray::number(f);
        QByteArray out;
        if (f % 10 == 9)
            out = previous;
        QByteArray mine;
        const int first = made;
        for (int r = 0; r < own; ++r, ++made) {
            const QByteArray request = "req_h" + QByteArray::number(made);
            mine += record(sessionId, false, "msg_" + request, request, begin.addSecs(r * 7), 40000);
        }
        out += mine;
        previous = mine;
        const QString folder = root + QStringLiteral("/proj%1/").arg(f % 12);
        const QString path = folder + QStringLiteral("session-%1.jsonl").arg(f);
        written += writeTreeFile(path, out);
        setModified(path, begin.addSecs(qint64(own) * 7));
        if (f % 10 == 4) {
            QByteArray subagent;
            for (int r = 0; r < 5; ++r) {
                subagent += record(sessionId, true, "msg_req_h" + QByteArray::number(first + r),
                                   "req_a" + QByteArray::number(f) + "_" + QByteArray::number(r), begin.addSecs(r * 7 + 3),
                                   400000);
            }
            for (int r = 0; r < 20; ++r) {
                const QByteArray request = "req_b" + QByteArray::number(f) + "_" + QByteArray::number(r);
                subagent += record(sessionId, true, "msg_" + request, request, begin.addSecs(40 + r * 7), 40000);
            }
            const QString agent = folder + QStringLiteral("session-%1/subagents/agent-%1.jsonl").arg(f);
            written += writeTreeFile(agent, subagent);
            setModified(agent, begin.addSecs(200));
        }
    }
    return written;
}

// The size of each large tree.
qint64 treeBytes()
{
    const qint64 megabytes = qEnvironmentVariableIntValue("MORROWDIAL_BENCH_TREE_MB") > 0
                                 ? qEnvironmentVariableIntValue("MORROWDIAL_BENCH_TREE_MB")
                                 : 1024;
    return megabytes << 20;
}

// The large Claude Code tree, made on first use so that the Claude Code cases can run alone.
struct ClaudeTree {
    QTemporaryDir dir;
    QString root = dir.filePath("claude/projects");
    qint64 bytes = 0;

    ClaudeTree()
    {
        const qint64 target = treeBytes();
        Text text;
        // Sessions of 64 KiB to 16 MiB of their own; every fourth resumes the one before it and so
        // begins with up to 4 MiB of its lines.
        QByteArray previous;
        for (int i = 0; bytes < target; ++i) {
            QByteArray resumed;
            if (i % 4 == 3) {
                resumed = previous.left(4 << 20);
                resumed.truncate(resumed.lastIndexOf('\n') + 1);
            }
            previous = claudeFile(text, qint64(64 << 10) << (i % 9), i, resumed);
            bytes += writeTreeFile(root + QStringLiteral("/proj%1/session-%2.jsonl").arg(i % 8).arg(i), previous);
        }
    }

    static ClaudeTree& shared()
    {
        static ClaudeTree tree;
        return tree;
    }
};

struct Trees {
    QTemporaryDir dir;
    qint64 codexBytes = 0;
    qint64 oldCodexBytes = 0;
    QString codexRoot, oldCodexRoot, smallClaudeRoot, smallCodexRoot, heavyClaudeRoot;

    Trees()
    {
        const qint64 target = treeBytes();
        Text text;
        const QString day = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd"));
        codexRoot = dir.filePath("codex/sessions");
        smallClaudeRoot = dir.filePath("small-claude/projects");
        smallCodexRoot = dir.filePath("small-codex/sessions");
        // Large trees: files of 8 MiB, as long sessions give.
        for (int i = 0; codexBytes < target; ++i)
            codexBytes += writeTreeFile(codexRoot + "/" + day + QStringLiteral("/rollout-%1.jsonl").arg(i), codexFile(text, 8 << 20));
        // Sessions of the 10th, last written that day: this month, before the scan's week. Sizes
        // as a history gives them, from 96 KiB to 8 MiB; the 8 MiB ones hold their last token
        // record about 6 MiB before the end. Every third session's first prompt has 40 KB pasted
        // into it, which puts its first token record beyond the first 64 KiB.
        oldCodexRoot = dir.filePath("old-codex/sessions");
        static constexpr qint64 sizes[] = {96 << 10, 192 << 10, 384 << 10, 768 << 10, 3 << 19, 3 << 20, 8 << 20};
        for (int i = 0; oldCodexBytes < target; ++i) {
            const QString path = oldCodexRoot + QStringLiteral("/2026/03/10/rollout-%1.jsonl").arg(i);
            const qint64 size = sizes[i % 7];
            oldCodexBytes += writeTreeFile(
                path, realCodexFile(text, size, i % 3 == 2 ? 40000 : 400, size == (8 << 20) ? 6 << 20 : 20 << 10));
            setModified(path, QDateTime(QDate(2026, 3, 10), QTime(18, 0)));
        }
        heavyClaudeRoot = dir.filePath("heavy-claude/projects");
        writeHeavyMonth(heavyClaudeRoot, text);
        // 300 listed files in all for the rescan.
        for (int i = 0; i < 150; ++i) {
            writeTreeFile(smallClaudeRoot + QStringLiteral("/proj%1/session-%2.jsonl").arg(i % 10).arg(i), claudeFile(text, 64 << 10, i));
            writeTreeFile(smallCodexRoot + "/" + day + QStringLiteral("/rollout-%1.jsonl").arg(i), codexFile(text, 64 << 10));
        }
    }

    static Trees& shared()
    {
        static Trees trees;
        return trees;
    }
};

AgentLogSource source(AgentLogProvider provider, const QString& root)
{
    return AgentLogSource{provider, AgentLogLocation{root.section(QLatin1Char('/'), 0, -2), root}};
}

void coldScan(benchmark::State& state, AgentLogProvider provider, const QString& root, qint64 bytes,
              const QDateTime& now = QDateTime::currentDateTimeUtc())
{
    AgentUsageCollector collector;
    const QList<AgentLogSource> sources{source(provider, root)};
    collector.collect(sources, now); // pulls the files into the page cache
    std::int64_t total = 0;
    for (auto _ : state) {
        collector.clearCaches();
        const AgentUsageSnapshot snapshot = collector.collect(sources, now);
        total = snapshot.monthMetrics.totalTokens;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["month_tokens"] = double(total);
}

void BM_ClaudeColdScan(benchmark::State& state)
{
    const ClaudeTree& claude = ClaudeTree::shared();
    coldScan(state, AgentLogProvider::claude, claude.root, claude.bytes);
}

void BM_CodexColdScan(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    coldScan(state, AgentLogProvider::codex, trees.codexRoot, trees.codexBytes);
}

// Every file was last written before the week began, so each is read only from its end.
void BM_CodexColdScanFromTheEnd(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    coldScan(state, AgentLogProvider::codex, trees.oldCodexRoot, trees.oldCodexBytes, fixedScanTime().toUTC());
}

// One long session, then 4,999 small ones (5,000 files listed, the listing's cap): the large
// session is the newest, so it is read first. The argument is its number of requests (0: none).
struct LongSessionTree {
    QTemporaryDir dir;
    QString root = dir.filePath("long-claude/projects");
    qint64 smallBytes = 0;

    LongSessionTree()
    {
        Text text;
        for (int i = 0; i < 4999; ++i) {
            ClaudeSession session(text, "small" + QByteArray::number(i));
            const QByteArray request = "small" + QByteArray::number(i);
            smallBytes += writeTreeFile(root + QStringLiteral("/proj%1/small-%2.jsonl").arg(i % 40).arg(i),
                                        session.turn(request + "_0", 600, true) + session.turn(request + "_1", 590, true));
        }
    }
    // Writes the long session anew with `requests` short requests; its size.
    qint64 writeLongSession(int requests)
    {
        const QString path = root + QStringLiteral("/proj0/long-session.jsonl");
        QFile::remove(path);
        if (requests == 0)
            return 0;
        Text text;
        ClaudeSession session(text, "long");
        QByteArray out;
        for (int r = 0; r < requests; ++r)
            out += session.turn("long_" + QByteArray::number(r), 3000 - r % 2400, true);
        return writeTreeFile(path, out);
    }

    static LongSessionTree& shared()
    {
        static LongSessionTree tree;
        return tree;
    }
};

void BM_ClaudeLongSessionThenSmallFiles(benchmark::State& state)
{
    LongSessionTree& tree = LongSessionTree::shared();
    const qint64 longBytes = tree.writeLongSession(int(state.range(0)));
    coldScan(state, AgentLogProvider::claude, tree.root, tree.smallBytes + longBytes);
    state.counters["files"] = double(state.range(0) > 0 ? 5000 : 4999);
}

void BM_UnchangedRescanHeavyMonth(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    AgentUsageCollector collector;
    const QList<AgentLogSource> sources{source(AgentLogProvider::claude, trees.heavyClaudeRoot)};
    const QDateTime now = fixedScanTime().toUTC();
    AgentUsageSnapshot snapshot = collector.collect(sources, now);
    for (auto _ : state) {
        snapshot = collector.collect(sources, now);
        benchmark::DoNotOptimize(snapshot.monthMetrics.totalTokens);
    }
    state.counters["files"] = double(collector.claudeCacheSize());
    state.counters["month_tokens"] = double(snapshot.monthMetrics.totalTokens);
}

// The active session grew: one file is read again, and the month's requests are matched
// across files once more.
void BM_RescanHeavyMonthOneFileChanged(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    AgentUsageCollector collector;
    const QList<AgentLogSource> sources{source(AgentLogProvider::claude, trees.heavyClaudeRoot)};
    const QDateTime now = fixedScanTime().toUTC();
    collector.collect(sources, now);
    const QString active = trees.heavyClaudeRoot + QStringLiteral("/proj11/session-299.jsonl");
    qint64 step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setModified(active, QDateTime(QDate(2026, 3, 27), QTime(11, 0)).addMSecs(++step));
        state.ResumeTiming();
        const AgentUsageSnapshot snapshot = collector.collect(sources, now);
        benchmark::DoNotOptimize(snapshot.monthMetrics.totalTokens);
    }
}

void BM_UnchangedRescan300Files(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    AgentUsageCollector collector;
    const QList<AgentLogSource> sources{source(AgentLogProvider::claude, trees.smallClaudeRoot),
                                        source(AgentLogProvider::codex, trees.smallCodexRoot)};
    collector.collect(sources, QDateTime::currentDateTimeUtc());
    for (auto _ : state) {
        const AgentUsageSnapshot snapshot = collector.collect(sources, QDateTime::currentDateTimeUtc());
        benchmark::DoNotOptimize(snapshot.todayMetrics.totalTokens);
    }
    state.counters["files"] = double(collector.codexCacheSize() + collector.claudeCacheSize());
}

// A conversation forked at its start, the fork forked at its start in turn, and so on: `forks`
// forks by reference, each made before its parent's first reading and answering once later, all
// on the day of the fixed scan time. Their totals all go on from the conversation's 1,000 tokens
// before the first fork, which only the chain's head tells. Beyond 5,000 the newest are listed
// and the rest are reached through the chain.
struct ForkChainTree {
    QTemporaryDir dir;
    QString root = dir.filePath("fork-chain/sessions");

    explicit ForkChainTree(int forks)
    {
        const QDate day = fixedScanTime().date();
        const auto stamp = [](const QDateTime& when) { return when.toUTC().toString(Qt::ISODateWithMs).toUtf8(); };
        const auto id = [](int n) { return "019b0000-0000-7000-8000-" + QByteArray::number(n).rightJustified(12, '0'); };
        const auto path = [&](const QDateTime& started, const QByteArray& thread) {
            return root + started.toString(QStringLiteral("/yyyy/MM/dd/'rollout-'yyyy-MM-ddThh-mm-ss-")) + thread
                   + ".jsonl";
        };
        const auto meta = [&](const QDateTime& started, const QByteArray& thread, const QByteArray& lineage) {
            return "{\"timestamp\":\"" + stamp(started) + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" + thread
                   + "\",\"timestamp\":\"" + stamp(started) + "\",\"cwd\":\"/home/user/project\",\"cli_version\":\"0.150.0\""
                   + lineage + "}}\n";
        };
        const auto reading = [&](const QDateTime& when, std::int64_t total, std::int64_t own) {
            return "{\"timestamp\":\"" + stamp(when) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\","
                   "\"info\":{\"total_token_usage\":{\"input_tokens\":" + QByteArray::number(total * 9 / 10)
                   + ",\"cached_input_tokens\":600,\"output_tokens\":" + QByteArray::number(total - total * 9 / 10)
                   + ",\"total_tokens\":" + QByteArray::number(total) + "},\"last_token_usage\":{\"input_tokens\":"
                   + QByteArray::number(own) + ",\"cached_input_tokens\":0,\"output_tokens\":0,\"total_tokens\":"
                   + QByteArray::number(own) + "}}}}\n";
        };
        const auto turn = [&](const QDateTime& when) {
            return "{\"timestamp\":\"" + stamp(when) + "\",\"type\":\"turn_context\",\"payload\":{\"cwd\":\"/home/user/"
                   "project\",\"model\":\"gpt-5-codex\"}}\n";
        };
        const QDateTime originStart(day, QTime(5, 0));
        QByteArray parent = meta(originStart, id(999'999), {}) + turn(originStart) + reading(originStart.addSecs(60), 1000, 1000);
        QString parentPath = path(originStart, id(999'999));
        writeTreeFile(parentPath, parent);
        setModified(parentPath, originStart.addSecs(70));
        QByteArray parentId = id(999'999);
        for (int k = 0; k < forks; ++k) {
            const QDateTime started = QDateTime(day, QTime(5, 10)).addMSecs(qint64(k) * 100);
            const QByteArray head = meta(started, id(k),
                                         ",\"forked_from_id\":\"" + parentId + "\",\"history_base\":{\"thread_id\":\"" + parentId
                                             + "\",\"end_byte_offset\":" + QByteArray::number(parent.size()) + "}");
            const QDateTime answered = QDateTime(day, QTime(6, 0)).addMSecs(qint64(k) * 100);
            const std::int64_t own = 10 + k % 7;
            const QString file = path(started, id(k));
            writeTreeFile(file, head + turn(answered.addMSecs(-50)) + reading(answered, 1000 + own, own));
            setModified(file, answered.addMSecs(50));
            parent = head;
            parentId = id(k);
        }
    }

    static ForkChainTree& of(int forks)
    {
        static std::map<int, std::unique_ptr<ForkChainTree>> trees;
        std::unique_ptr<ForkChainTree>& tree = trees[forks];
        if (!tree)
            tree = std::make_unique<ForkChainTree>(forks);
        return *tree;
    }
};

// A cold scan of a chain of forks by reference: its cost grows with the chain's length.
void BM_CodexForkChain(benchmark::State& state)
{
    const ForkChainTree& tree = ForkChainTree::of(int(state.range(0)));
    AgentUsageCollector collector;
    const QList<AgentLogSource> sources{source(AgentLogProvider::codex, tree.root)};
    const QDateTime now = fixedScanTime().toUTC();
    std::int64_t total = 0;
    for (auto _ : state) {
        collector.clearCaches();
        const AgentUsageSnapshot snapshot = collector.collect(sources, now);
        total = snapshot.monthMetrics.totalTokens;
        benchmark::DoNotOptimize(total);
    }
    state.counters["forks"] = double(state.range(0));
    state.counters["month_tokens"] = double(total);
}

// The resident memory a cold scan of both large trees adds at its peak over what the process
// held before it.
void BM_ColdScanPeakMemory(benchmark::State& state)
{
    const ClaudeTree& claude = ClaudeTree::shared();
    Trees& trees = Trees::shared();
    const QList<AgentLogSource> sources{source(AgentLogProvider::claude, claude.root),
                                        source(AgentLogProvider::codex, trees.codexRoot)};
    std::int64_t above = 0;
    for (auto _ : state) {
        // Heap that earlier work freed but the allocator kept would be reused by the scan and
        // hide its growth: give it back first.
        ::malloc_trim(0);
        resetResidentPeak();
        const std::int64_t baseline = statusField("VmRSS:");
        {
            AgentUsageCollector collector;
            const AgentUsageSnapshot snapshot = collector.collect(sources, QDateTime::currentDateTimeUtc());
            benchmark::DoNotOptimize(snapshot.todayMetrics.totalTokens);
        }
        above = statusField("VmHWM:") - baseline;
    }
    state.counters["peak_rss_above_baseline_MB"] = double(above) / (1 << 20);
    state.counters["tree_MB"] = double(claude.bytes + trees.codexBytes) / (1 << 20);
}

} // namespace

BENCHMARK(BM_ClaudeColdScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ClaudeLongSessionThenSmallFiles)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(20'000)->Arg(100'000);
BENCHMARK(BM_CodexColdScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CodexColdScanFromTheEnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnchangedRescan300Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodexForkChain)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_UnchangedRescanHeavyMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanHeavyMonthOneFileChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdScanPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
