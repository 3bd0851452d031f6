// Rollouts that Codex CLI's own releases wrote (tests/fixtures/recorded/codex-*), scanned at every
// line as they were written: a response that ends in a tool call has its token_usage_record
// before the call's lines and its token_count three lines later, a compaction by the default
// provider has its record five lines before the reading that follows the compaction, and a
// reading may be written twice; and responses of equal usage in a row. Each response counts once,
// as soon as the first of its lines is written, in a collector that kept what it read and in one
// that starts fresh alike. And a rollout read from its end the day after counts what it counted
// on its own day. Each recording is read as written and renumbered: the recording server's usages
// rise in even steps, so that different sums of them are often equal and a rule that holds only
// by such an equality passes; renumbered, with uneven usages, it fails.

#include "AgentLogFixtures.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace AgentLogFixtures;

namespace {

const QString recordedFolder = QStringLiteral(MORROWDIAL_SOURCE_DIR "/tests/fixtures/recorded");

// A rollout's lines, each with its line feed.
using Lines = QList<QByteArray>;

Lines linesOf(const QByteArray& bytes)
{
    Lines lines;
    for (qsizetype from = 0; from < bytes.size();) {
        const qsizetype feed = bytes.indexOf('\n', from);
        const qsizetype end = feed < 0 ? bytes.size() : feed + 1;
        lines.append(bytes.mid(from, end - from));
        from = end;
    }
    return lines;
}

QJsonObject object(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }
QString type(const QByteArray& line) { return object(line).value(QStringLiteral("type")).toString(); }
bool isRecord(const QByteArray& line) { return type(line) == QStringLiteral("token_usage_record"); }
bool isReading(const QByteArray& line)
{
    return object(line).value(QStringLiteral("payload")).toObject().value(QStringLiteral("type")).toString()
           == QStringLiteral("token_count");
}

// The single rollout of a recorded scenario, as Codex wrote it.
struct Recorded {
    QString path; // relative to the home
    Lines lines;
};

Recorded recorded(const char* release, const char* scenario)
{
    const QString home = recordedFolder + QStringLiteral("/codex-") + QLatin1String(release) + QLatin1Char('/')
                         + QLatin1String(scenario) + QStringLiteral("/home");
    const QString day = home + QStringLiteral("/.codex/sessions/2026/12/17");
    const QStringList names = QDir(day).entryList({QStringLiteral("rollout-*.jsonl")}, QDir::Files);
    EXPECT_EQ(names.size(), 1) << day.toStdString();
    QFile file(day + QLatin1Char('/') + names.value(0));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return {QStringLiteral(".codex/sessions/2026/12/17/") + names.value(0), linesOf(file.readAll())};
}

// The usage object `member` of a line ("total_token_usage" in a reading, "usage" or
// "thread_token_usage" in a record): its counters by name.
std::map<QString, std::int64_t> usage(const QByteArray& line, const char* member)
{
    QJsonObject payload = object(line).value(QStringLiteral("payload")).toObject();
    if (payload.contains(QStringLiteral("info")))
        payload = payload.value(QStringLiteral("info")).toObject();
    std::map<QString, std::int64_t> counters;
    const QJsonObject found = payload.value(QLatin1String(member)).toObject();
    for (auto it = found.begin(); it != found.end(); ++it)
        counters[it.key()] = it.value().toInteger();
    return counters;
}

// The line with each counter of its usage object `member` made `counter(name, counter's value)`,
// written in place so that the rest of the line keeps its bytes.
QByteArray withCounters(QByteArray line, const char* member,
                        const std::function<std::int64_t(const QString&, std::int64_t)>& counter)
{
    const QByteArray opening = QByteArray("\"") + member + "\":{";
    const qsizetype from = line.indexOf(opening);
    EXPECT_GE(from, 0) << member;
    const qsizetype to = line.indexOf('}', from);
    QByteArray object = line.mid(from, to - from);
    for (const auto& [name, amount] : usage(line, member)) {
        const QByteArray key = "\"" + name.toUtf8() + "\":";
        const qsizetype at = object.indexOf(key);
        EXPECT_GE(at, 0) << name.toStdString();
        const qsizetype start = at + key.size();
        qsizetype end = start;
        while (end < object.size() && (object[end] == '-' || (object[end] >= '0' && object[end] <= '9')))
            ++end;
        object.replace(start, end - start, QByteArray::number(counter(name, amount)));
    }
    return line.replace(from, to - from, object);
}

// The line with the counters of its usage object `member` less `by`.
QByteArray lowered(const QByteArray& line, const char* member, const std::map<QString, std::int64_t>& by)
{
    return withCounters(line, member, [&](const QString& name, std::int64_t amount) {
        const auto less = by.find(name);
        EXPECT_NE(less, by.end()) << name.toStdString();
        return less == by.end() ? amount : amount - less->second;
    });
}

// The same rollout with its compactions done by the default provider instead of the local
// summariser: the compaction request is written as its record alone, with no reading of its own,
// and its usage is left out of the thread's totals from there on. The record then lies five
// lines before the reading Codex writes after the compaction.
Lines withRemoteCompactions(Lines lines)
{
    for (qsizetype c = 0; c < lines.size(); ++c) {
        if (type(lines[c]) != QStringLiteral("compacted"))
            continue;
        qsizetype reading = c - 1;
        while (reading >= 0 && !isReading(lines[reading]))
            --reading;
        qsizetype record = reading - 1;
        while (record >= 0 && !isRecord(lines[record]))
            --record;
        EXPECT_GE(record, 0);
        const std::map<QString, std::int64_t> compaction = usage(lines[record], "usage");
        lines.removeAt(reading);
        --c;
        for (qsizetype k = record; k < lines.size(); ++k) {
            if (isRecord(lines[k]))
                lines[k] = lowered(lines[k], "thread_token_usage", compaction);
            else if (isReading(lines[k]))
                lines[k] = lowered(lines[k], "total_token_usage", compaction);
        }
    }
    return lines;
}

// What the requests of a recorded scenario used (the k-th at k - 1) in the renumbered form of the
// recordings. The recording server's usage for the k-th request (input 5000 + k of it cached 100·k,
// output 10 + k of it reasoning k) is in arithmetic progression, so that responses sum alike by
// chance (the 1st and 4th use what the 2nd and 3rd use, in every counter): these uneven ones have
// no two sets of requests using the same, not even in total.
struct RequestUsage {
    std::int64_t input; // the cached part included
    std::int64_t cached;
    std::int64_t output;
    std::int64_t reasoning; // part of the output
    std::int64_t total() const { return input + output; }
};
constexpr RequestUsage unevenRequests[] = {{4213, 1187, 97, 41},  {6871, 3302, 233, 0}, {3529, 611, 58, 17},
                                           {8117, 5903, 412, 139}, {2954, 0, 171, 88},  {7402, 2216, 29, 3},
                                           {5188, 4095, 316, 257}};

// What the requests numbered `requests` (from 1) used together, in the renumbered form.
std::int64_t unevenUsed(std::initializer_list<int> requests)
{
    std::int64_t total = 0;
    for (const int k : requests)
        total += unevenRequests[k - 1].total();
    return total;
}

using Counters = std::map<QString, std::int64_t>;

// Counters as a failure message shows them.
std::string described(const Counters& counters)
{
    std::string text;
    for (const auto& [name, amount] : counters)
        text += (text.empty() ? "" : ", ") + name.toStdString() + " " + std::to_string(amount);
    return "{" + text + "}";
}

// The usage object of requests used together: by the recording server, or renumbered.
Counters usedBy(const std::set<int>& requests, bool renumbered)
{
    Counters counters{{QStringLiteral("input_tokens"), 0},
                      {QStringLiteral("cached_input_tokens"), 0},
                      {QStringLiteral("cache_write_input_tokens"), 0},
                      {QStringLiteral("output_tokens"), 0},
                      {QStringLiteral("reasoning_output_tokens"), 0},
                      {QStringLiteral("total_tokens"), 0}};
    for (const int k : requests) {
        const RequestUsage used
            = renumbered ? unevenRequests[k - 1] : RequestUsage{5000 + k, 100 * k, 10 + k, k};
        counters[QStringLiteral("input_tokens")] += used.input;
        counters[QStringLiteral("cached_input_tokens")] += used.cached;
        counters[QStringLiteral("output_tokens")] += used.output;
        counters[QStringLiteral("reasoning_output_tokens")] += used.reasoning;
        counters[QStringLiteral("total_tokens")] += used.total();
    }
    return counters;
}

// The request a usage object is the recording server's answer to, if it is one (the reading after
// a compaction carries no request's usage).
std::optional<int> requestOf(const Counters& usage)
{
    const auto output = usage.find(QStringLiteral("output_tokens"));
    if (output == usage.end())
        return std::nullopt;
    const int k = int(output->second - 10);
    if (k < 1 || k > int(std::size(unevenRequests)) || usage != usedBy({k}, false))
        return std::nullopt;
    return k;
}

// The recorded line with its usage object `member`, which holds what `requests` used together as
// the recording server numbered them, holding what they used renumbered.
QByteArray renumbered(const QByteArray& line, const char* member, const std::set<int>& requests)
{
    EXPECT_EQ(described(usage(line, member)), described(usedBy(requests, false)))
        << member << " in " << line.toStdString();
    const Counters uneven = usedBy(requests, true);
    return withCounters(line, member, [&](const QString& name, std::int64_t) { return uneven.at(name); });
}

// A recording with every request's usage renumbered (unevenRequests), and every sum of them with
// it. A record's thread totals hold every response recorded in the file before it and its own,
// compactions by the default provider included, and its turn totals those of its turn; a
// reading's totals hold every response whose own reading was written up to it (a response that
// an older release wrote as its reading alone too, a compaction by the default provider, which
// has none, not), so that a reading written again stays equal to the first. Each sum is checked
// against the recording first: a recording of another shape fails here rather than counting its
// tokens differently.
Lines withUnevenUsages(Lines lines)
{
    std::set<int> recordedSoFar, readSoFar;
    std::map<QString, std::set<int>> turnsSoFar;
    for (QByteArray& line : lines) {
        if (isRecord(line)) {
            const std::optional<int> k = requestOf(usage(line, "usage"));
            EXPECT_TRUE(k) << line.toStdString();
            if (!k)
                continue;
            recordedSoFar.insert(*k);
            std::set<int>& turn = turnsSoFar[object(line)
                                                  .value(QStringLiteral("payload"))
                                                  .toObject()
                                                  .value(QStringLiteral("turn_id"))
                                                  .toString()];
            turn.insert(*k);
            line = renumbered(line, "usage", {*k});
            line = renumbered(line, "turn_token_usage", turn);
            line = renumbered(line, "thread_token_usage", recordedSoFar);
        } else if (isReading(line) && !usage(line, "total_token_usage").empty()) {
            if (const std::optional<int> k = requestOf(usage(line, "last_token_usage"))) {
                readSoFar.insert(*k);
                line = renumbered(line, "last_token_usage", {*k});
            }
            line = renumbered(line, "total_token_usage", readSoFar);
        }
    }
    return lines;
}

// A recording's lines as Codex wrote them, or renumbered.
enum class Usages { asRecorded, uneven };

Lines linesOf(const Recorded& rollout, Usages usages)
{
    return usages == Usages::uneven ? withUnevenUsages(rollout.lines) : rollout.lines;
}

// The last reading's line among `lines`.
qsizetype lastReading(const Lines& lines)
{
    qsizetype last = lines.size() - 1;
    while (last >= 0 && !isReading(lines[last]))
        --last;
    return last;
}

// A response of `used` appended as an older release resuming the conversation writes it: its
// token_count alone, a minute after the last line.
QByteArray olderReading(const Lines& lines, const std::map<QString, std::int64_t>& used)
{
    const std::map<QString, std::int64_t> totals = usage(lines[lastReading(lines)], "total_token_usage");
    const QDateTime at
        = QDateTime::fromString(object(lines.last()).value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs)
              .addSecs(60);
    QByteArray total, last;
    for (const char* name :
         {"input_tokens", "cached_input_tokens", "output_tokens", "reasoning_output_tokens", "total_tokens"}) {
        const std::int64_t amount = used.at(QLatin1String(name));
        const QByteArray comma = total.isEmpty() ? "" : ",";
        total += comma + "\"" + name + "\":" + QByteArray::number(totals.at(QLatin1String(name)) + amount);
        last += comma + "\"" + name + "\":" + QByteArray::number(amount);
    }
    return "{\"timestamp\":\"" + iso(at) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":"
           "{\"total_token_usage\":{" + total + "},\"last_token_usage\":{" + last + "},\"model_context_window\":258400},"
           "\"rate_limits\":null}}\n";
}

// A reading of 500 tokens.
QByteArray olderReading(const Lines& lines)
{
    return olderReading(lines, {{QStringLiteral("input_tokens"), 450},
                                {QStringLiteral("cached_input_tokens"), 50},
                                {QStringLiteral("output_tokens"), 50},
                                {QStringLiteral("reasoning_output_tokens"), 0},
                                {QStringLiteral("total_tokens"), 500}});
}

QDateTime lineTime(const QByteArray& line)
{
    return QDateTime::fromString(object(line).value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
}

// A rollout and what each of its lines adds to the day once written: the first line of each
// response (its record, or its reading) that response's usage, the others nothing.
struct Written {
    QString path;
    Lines lines;
    std::map<qsizetype, std::int64_t> adds;
    UserCalendar calendar;
    QDateTime now;
};

// As Codex writes them: every response's record before its reading.
Written recordsCount(const Recorded& rollout, Lines lines, bool olderReadingAppended)
{
    Written w{rollout.path, std::move(lines), {}, {QTimeZone::utc(), Qt::Monday}, {}};
    for (qsizetype k = 0; k < w.lines.size(); ++k) {
        if (isRecord(w.lines[k]))
            w.adds[k] = usage(w.lines[k], "usage").at(QStringLiteral("total_tokens"));
    }
    if (olderReadingAppended) {
        w.adds[w.lines.size()] = 500;
        w.lines.append(olderReading(w.lines));
    }
    w.now = lineTime(w.lines.last()).addSecs(60);
    return w;
}

// A rollout built line by line, each response's usage added where its first line is written.
struct Building {
    CodexRolloutWriter writer;
    Written w;

    Building(const QByteArray& threadId, const QByteArray& started, const QByteArray& cliVersion = "0.169.0")
        : writer(threadId, CodexMarch::when(started), {}, {}, cliVersion)
        , w{codexSessionsPath(CodexMarch::when(started), CodexMarch::zone, threadId), {}, {}, shanghai(),
            CodexMarch::scanTime}
    {
    }
    // Writes what `write` writes; its first line adds `total`.
    void adds(std::int64_t total, const std::function<void()>& write)
    {
        w.adds[linesOf(writer.bytes()).size()] = total;
        write();
    }
    Written done()
    {
        w.lines = linesOf(writer.bytes());
        return w;
    }
};

// A usage of `total` tokens split unevenly: unlike usages in proportion, no usage equals another's
// sum with a third in every counter.
CodexUsage uneven(std::int64_t total)
{
    const std::int64_t output = total / 7 + 13;
    const std::int64_t input = total - output;
    return {input, input / 3 + 29, output};
}

// Two responses of a current release of equal usage in a row, in either order of a response's
// two lines, and then an older release's response of the same usage, its reading alone: each
// response counts from the first of its lines on.
Written equalUsagesInARow(CodexRolloutWriter::Order order, bool readingAloneAfter)
{
    using namespace CodexMarch;
    Building b("019c3e00-0000-7000-8000-0000000000ee", "18 07:00:00");
    b.writer.order = order;
    b.writer.turn(when("18 07:00:05"));
    b.adds(5000, [&] { b.writer.response(when("18 07:01:00"), tokens(5000)); });
    b.adds(5000, [&] { b.writer.response(when("18 07:02:00"), tokens(5000)); });
    if (readingAloneAfter)
        b.adds(5000, [&] { b.writer.olderResponse(when("18 07:03:00"), tokens(5000)); });
    return b.done();
}

// A current release's record whose reading never came (the program ended first), then an older
// release resuming the conversation in a turn of its own, its response of the same usage written
// as its reading alone, which counts from zero as nothing before it was read.
Written recordWithoutReadingThenOlderReleasesReading()
{
    using namespace CodexMarch;
    Building b("019c3e00-0000-7000-8000-0000000000a1", "18 07:00:00");
    b.writer.turn(when("18 07:00:05"));
    b.adds(1010, [&] { b.writer.responseWithoutReading(when("18 07:01:00"), tokens(1010)); });
    b.writer.turn(when("18 07:30:00"));
    b.adds(1010, [&] { b.writer.olderResponse(when("18 07:31:00"), tokens(1010)); });
    return b.done();
}

// Records that write no thread totals: a response written reading first, then one written record
// first, of equal usage, in one turn.
Written readingRecordRecordReadingWithoutThreadTotals()
{
    using namespace CodexMarch;
    Building b("019c3e00-0000-7000-8000-0000000000a2", "18 07:00:00");
    b.writer.recordThreadTotals = false;
    b.writer.turn(when("18 07:00:05"));
    b.writer.order = CodexRolloutWriter::Order::readingFirst;
    b.adds(1010, [&] { b.writer.response(when("18 07:01:00"), tokens(1010)); });
    b.writer.order = CodexRolloutWriter::Order::recordFirst;
    b.adds(1010, [&] { b.writer.response(when("18 07:02:00"), tokens(1010)); });
    return b.done();
}

// An older release's response yesterday, then a current release resuming the conversation today
// with a response of the same usage, its record's thread totals counted from the resume and
// equal to yesterday's reading.
Written olderReleasesReadingOfYesterdayThenTodaysResponse()
{
    using namespace CodexMarch;
    Building b("019c3e00-0000-7000-8000-0000000000a3", "17 20:00:00", "0.46.0");
    b.writer.turn(when("17 20:00:05"));
    b.adds(1010, [&] { b.writer.olderResponse(when("17 20:01:00"), tokens(1010)); });
    b.writer.turn(when("18 08:00:00"));
    b.adds(1010, [&] { b.writer.response(when("18 08:01:00"), tokens(1010)); });
    return b.done();
}

// A response with its reading, whose totals are its record's thread totals, then three records in
// the same turn whose readings were not written, then one reading of the three's sum: its totals
// are the thread's totals the records reached, counted as the turn showed the readings' are.
Written readingOfTheTurnsSum()
{
    using namespace CodexMarch;
    const CodexUsage first = uneven(1187), second = uneven(1421), third = uneven(977), fourth = uneven(1609);
    Building b("019c3e00-0000-7000-8000-0000000000a4", "18 07:00:00");
    b.writer.turn(when("18 07:00:05"));
    b.adds(first.total(), [&] { b.writer.response(when("18 07:00:30"), first); });
    b.adds(second.total(), [&] { b.writer.responseWithoutReading(when("18 07:01:00"), second); });
    b.adds(third.total(), [&] { b.writer.responseWithoutReading(when("18 07:02:00"), third); });
    b.adds(fourth.total(), [&] { b.writer.responseWithoutReading(when("18 07:03:00"), fourth); });
    b.writer.olderResponse(when("18 07:04:00"), second + third + fourth);
    return b.done();
}

// A conversation an older release began (its first token line a reading, no record), resumed by
// a current release that compacts it with the default provider (a record alone, left out of the
// readings' totals) and writes readings again: after a tool call's reading, at a turn's start and
// at the end.
Written olderHeadThenRemoteCompaction(bool turnAfterCompaction)
{
    using namespace CodexMarch;
    Building b("019c3e00-0000-7000-8000-0000000000a5", "18 07:00:00", "0.46.0");
    b.writer.turn(when("18 07:00:05"));
    b.adds(1187, [&] { b.writer.olderResponse(when("18 07:01:00"), uneven(1187)); });
    b.writer.turn(when("18 08:00:00"));
    b.adds(2543, [&] { b.writer.response(when("18 08:01:00"), uneven(2543)); });
    if (turnAfterCompaction)
        b.writer.readingAgain(when("18 08:01:01"));
    b.adds(3319, [&] { b.writer.compaction(when("18 08:02:00"), uneven(3319), 800); });
    b.adds(1402, [&] { b.writer.response(when("18 08:03:00"), uneven(1402)); });
    if (turnAfterCompaction) {
        b.writer.turn(when("18 08:10:00"));
        b.writer.readingAgain(when("18 08:10:01"));
        b.adds(1765, [&] { b.writer.response(when("18 08:11:00"), uneven(1765)); });
    }
    b.writer.readingAgain(when("18 08:20:00"));
    return b.done();
}

// Turns opened as every recorded release opens them: task_started naming the turn, then its
// turn_context. Records that name no turn, and a response's record written between the two with
// its reading after the turn_context: both lie in the turn the task_started opened. With
// `turnsNamed` false no line names a turn: the turn_context due after a task_started is that
// turn's, not one of its own.
Written recordWithoutTurnIdBeforeTheTurnContext(bool turnsNamed)
{
    using namespace CodexMarch;
    const CodexUsage first = uneven(1291), second = uneven(2801);
    Building b("019c3e00-0000-7000-8000-0000000000a6", "18 07:00:00");
    b.writer.recordTurnIds = false;
    b.writer.turnIds = turnsNamed;
    b.writer.taskStarted(when("18 07:00:05"));
    b.writer.turnContext(when("18 07:00:05"));
    b.adds(first.total(), [&] { b.writer.response(when("18 07:01:00"), first); });
    b.writer.taskStarted(when("18 07:30:00"));
    b.adds(second.total(), [&] { b.writer.responseWithoutReading(when("18 07:30:01"), second); });
    b.writer.turnContext(when("18 07:30:02"));
    b.writer.olderResponse(when("18 07:30:03"), second);
    return b.done();
}

// A conversation an older release began, resumed by a current release that compacts it with the
// default provider, then an older release's response in the same turn, its reading alone. The
// compaction's usage is by chance the older head's and that response's together, so the reading's
// totals (from the file's start, without the compaction) equal the compaction record's thread
// totals (from the resume, with it). Nothing in the turn shows the two bases to be one: its
// response's reading carries other totals than its record's thread totals. The reading counts.
Written readingEqualByChanceToThreadTotalsOfAnotherBase()
{
    using namespace CodexMarch;
    const CodexUsage head = uneven(1291), response = uneven(2801), alone = uneven(1733);
    Building b("019c3e00-0000-7000-8000-0000000000a7", "18 07:00:00", "0.46.0");
    b.writer.turn(when("18 07:00:05"));
    b.adds(head.total(), [&] { b.writer.olderResponse(when("18 07:01:00"), head); });
    b.writer.taskStarted(when("18 08:00:00"));
    b.writer.turnContext(when("18 08:00:00"));
    b.adds(response.total(), [&] { b.writer.response(when("18 08:01:00"), response); });
    b.adds(head.total() + alone.total(), [&] { b.writer.compaction(when("18 08:02:00"), head + alone, 800); });
    b.adds(alone.total(), [&] { b.writer.olderResponse(when("18 08:03:00"), alone); });
    return b.done();
}

// The conversation Codex 0.152.1 began (a response written as its reading alone) and 0.177.3
// resumed with remote compactions, then an older release's response in the last turn whose
// reading's totals (from the file's start, without the compactions) are by chance the last
// record's thread totals (from the resume, with them) in every counter. The turn's own response
// shows the two bases apart, so the reading counts.
Written resumedFromOlderThenAReadingEqualByChance(Usages usages)
{
    const Recorded r = recorded("0.177.3", "resumed-from-older");
    Written w = recordsCount(r, linesOf(r, usages), false);
    qsizetype head = 0;
    while (!isReading(w.lines[head]))
        ++head;
    w.adds[head] = usage(w.lines[head], "total_token_usage").at(QStringLiteral("total_tokens"));
    qsizetype lastRecord = w.lines.size() - 1;
    while (!isRecord(w.lines[lastRecord]))
        --lastRecord;
    std::map<QString, std::int64_t> used = usage(w.lines[lastRecord], "thread_token_usage");
    for (const auto& [name, total] : usage(w.lines[lastReading(w.lines)], "total_token_usage"))
        used[name] -= total;
    w.adds[w.lines.size()] = used.at(QStringLiteral("total_tokens"));
    w.lines.append(olderReading(w.lines, used));
    w.now = lineTime(w.lines.last()).addSecs(60);
    return w;
}

struct PairingCase {
    const char* name;
    std::function<Written()> written;
    std::int64_t total;

    friend void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }
};

class CodexRecordsAndReadingsTest : public ::testing::TestWithParam<PairingCase> {};

// What the lines up to `n` add: on the scan's day, and in all.
struct Added {
    std::int64_t today = 0;
    std::int64_t all = 0;
};

Added addedUpTo(const Written& w, qsizetype n)
{
    Added added;
    const QDate today = w.now.toTimeZone(w.calendar.timeZone).date();
    for (const auto& [line, amount] : w.adds) {
        if (line > n)
            break;
        added.all += amount;
        if (lineTime(w.lines[line]).toTimeZone(w.calendar.timeZone).date() == today)
            added.today += amount;
    }
    return added;
}

// Writes the rollout line by line into a home of its own, the file's time that of its last line
// with a time, and calls `check` with the home's sources after each line (`n`: the line's index).
void atEveryCut(const Written& w, const std::function<void(const QList<AgentLogSource>&, qsizetype n)>& check)
{
    ASSERT_FALSE(w.lines.isEmpty());
    FixtureTree tree;
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    QDateTime modified = lineTime(w.lines.first());
    for (qsizetype n = 0; n < w.lines.size(); ++n) {
        SCOPED_TRACE("after line " + std::to_string(n + 1));
        tree.append(w.path, w.lines[n]);
        if (const QDateTime at = lineTime(w.lines[n]); at.isValid())
            modified = at;
        ASSERT_TRUE(tree.touch(w.path, modified));
        check(sources, n);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST_P(CodexRecordsAndReadingsTest, EachResponseCountsOnceAtEveryCut)
{
    const Written w = GetParam().written();
    AgentUsageCollector kept(w.calendar, {});
    atEveryCut(w, [&](const QList<AgentLogSource>& sources, qsizetype n) {
        const Added shown = addedUpTo(w, n);
        const AgentUsageSnapshot rescan = kept.collect(sources, w.now);
        ASSERT_EQ(rescan.todayMetrics.totalTokens, shown.today);
        ASSERT_EQ(rescan.monthMetrics.totalTokens, shown.all);
        AgentUsageCollector fresh(w.calendar, {});
        const AgentUsageSnapshot first = fresh.collect(sources, w.now);
        ASSERT_EQ(first.todayMetrics.totalTokens, shown.today);
        ASSERT_EQ(first.monthMetrics.totalTokens, shown.all);
    });
    EXPECT_EQ(addedUpTo(w, w.lines.size()).all, GetParam().total);
}

// A collector started fresh the day after the rollout was last written, which reads it from its
// end where that tells all it used, and one that scanned it at every cut on that day too, reading
// on from where it ended: at every cut both count what the rollout's own days counted.
TEST_P(CodexRecordsAndReadingsTest, TheNextDayCountsWhatItsOwnDaysCounted)
{
    const Written w = GetParam().written();
    const QDateTime dayAfter
        = QDateTime(w.now.toTimeZone(w.calendar.timeZone).date().addDays(1), QTime(9, 0), w.calendar.timeZone);
    AgentUsageCollector kept(w.calendar, {});
    atEveryCut(w, [&](const QList<AgentLogSource>& sources, qsizetype n) {
        AgentUsageCollector fresh(w.calendar, {});
        const AgentUsageSnapshot next = fresh.collect(sources, dayAfter);
        ASSERT_EQ(next.todayMetrics.totalTokens, 0);
        ASSERT_EQ(next.monthMetrics.totalTokens, addedUpTo(w, n).all);
        const AgentUsageSnapshot rescan = kept.collect(sources, dayAfter);
        ASSERT_EQ(rescan.todayMetrics.totalTokens, 0);
        ASSERT_EQ(rescan.monthMetrics.totalTokens, addedUpTo(w, n).all);
    });
}

// The rows of the recorded rollouts, as recorded or renumbered. What the renumbered ones count is
// what their requests used (unevenRequests), and 500 for an older release's reading appended.
std::vector<PairingCase> recordedRows(Usages usages)
{
    const bool uneven = usages == Usages::uneven;
    // What the four requests of `three` used, the five of `compact-remote`, and the seven of
    // `compact-local` and of `resumed-from-older`.
    const std::int64_t fourRequests = uneven ? unevenUsed({1, 2, 3, 4}) : 20060;
    const std::int64_t fiveRequests = uneven ? unevenUsed({1, 2, 3, 4, 5}) : 25080;
    const std::int64_t sevenRequests = uneven ? unevenUsed({1, 2, 3, 4, 5, 6, 7}) : 35126;
    // resumed-from-older: the appended reading used what the thread's totals (the records', from
    // the resume on, the compactions' requests 2, 4 and 6 included) run ahead of the readings'
    // (from the file's start, the first request included, the compactions not).
    const std::int64_t aheadOfTheReadings = uneven ? unevenUsed({2, 4, 6}) - unevenUsed({1}) : 10042;
    return {
        // Three turns, the second's first response ending in a tool call.
        PairingCase{"RecordThenToolCallLinesThenItsReading",
                    [usages] {
                        const Recorded r = recorded("0.177.3", "three");
                        return recordsCount(r, linesOf(r, usages), false);
                    },
                    fourRequests},
        PairingCase{"RecordThenToolCallLinesThenItsReadingOlderRelease",
                    [usages] {
                        const Recorded r = recorded("0.169.1", "three");
                        return recordsCount(r, linesOf(r, usages), false);
                    },
                    fourRequests},
        // A reading written twice, the second one at once or at the next turn's start, and two
        // compactions by the local summariser.
        PairingCase{"SameReadingTwiceInARow",
                    [usages] {
                        const Recorded r = recorded("0.177.3", "compact-local");
                        return recordsCount(r, linesOf(r, usages), false);
                    },
                    sevenRequests},
        PairingCase{"CompactionRecordFiveLinesBeforeTheReadingAfterIt",
                    [usages] {
                        const Recorded r = recorded("0.177.3", "compact-local");
                        return recordsCount(r, withRemoteCompactions(linesOf(r, usages)), false);
                    },
                    sevenRequests},
        PairingCase{"ReadingAloneAfterAToolCallsReading",
                    [usages] {
                        const Recorded r = recorded("0.177.3", "three");
                        return recordsCount(r, linesOf(r, usages), true);
                    },
                    fourRequests + 500},
        PairingCase{"ReadingAloneAfterTheSameReadingTwice",
                    [usages] {
                        const Recorded r = recorded("0.169.1", "compact-local");
                        return recordsCount(r, linesOf(r, usages), true);
                    },
                    sevenRequests + 500},
        PairingCase{"ReadingAloneAfterCompactionRecords",
                    [usages] {
                        const Recorded r = recorded("0.177.3", "compact-local");
                        return recordsCount(r, withRemoteCompactions(linesOf(r, usages)), true);
                    },
                    sevenRequests + 500},
        // Compactions by the default provider as the releases write them: the compaction's record
        // alone, its usage in the thread's totals of the records after it but never in a
        // reading's totals.
        PairingCase{"RemoteCompactionRecordsWithoutReadings",
                    [usages] {
                        const Recorded r = recorded("0.177.3", "compact-remote");
                        return recordsCount(r, linesOf(r, usages), false);
                    },
                    fiveRequests},
        PairingCase{"RemoteCompactionRecordsWithoutReadingsOlderRelease",
                    [usages] {
                        const Recorded r = recorded("0.169.1", "compact-remote");
                        return recordsCount(r, linesOf(r, usages), false);
                    },
                    fiveRequests},
        PairingCase{"ReadingAloneAfterRemoteCompactionRecords",
                    [usages] {
                        const Recorded r = recorded("0.177.3", "compact-remote");
                        return recordsCount(r, linesOf(r, usages), true);
                    },
                    fiveRequests + 500},
        PairingCase{"ReadingEqualByChanceToThreadTotalsAfterAResume",
                    [usages] { return resumedFromOlderThenAReadingEqualByChance(usages); },
                    sevenRequests + aheadOfTheReadings},
    };
}

INSTANTIATE_TEST_SUITE_P(
    RecordedRollouts, CodexRecordsAndReadingsTest, ::testing::ValuesIn(recordedRows(Usages::asRecorded)),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

// The same rollouts with uneven usages, in which no sum of responses equals another by chance: what
// held only by such an equality fails here.
INSTANTIATE_TEST_SUITE_P(
    RecordedRolloutsRenumbered, CodexRecordsAndReadingsTest, ::testing::ValuesIn(recordedRows(Usages::uneven)),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

using Order = CodexRolloutWriter::Order;

INSTANTIATE_TEST_SUITE_P(
    EqualUsages, CodexRecordsAndReadingsTest,
    ::testing::Values(
        PairingCase{"TwoInARow", [] { return equalUsagesInARow(Order::recordFirst, false); }, 10000},
        PairingCase{"TwoInARowReadingFirst", [] { return equalUsagesInARow(Order::readingFirst, false); }, 10000},
        PairingCase{"ReadingAloneAfterTwoInARow", [] { return equalUsagesInARow(Order::recordFirst, true); }, 15000},
        PairingCase{"ReadingAloneAfterTwoInARowReadingFirst",
                    [] { return equalUsagesInARow(Order::readingFirst, true); }, 15000},
        PairingCase{"RecordWithoutReadingThenOlderReleasesReading", recordWithoutReadingThenOlderReleasesReading,
                    2020},
        PairingCase{"ReadingRecordRecordReadingWithoutThreadTotals", readingRecordRecordReadingWithoutThreadTotals,
                    2020},
        PairingCase{"OlderReleasesReadingOfYesterdayThenTodaysResponse",
                    olderReleasesReadingOfYesterdayThenTodaysResponse, 2020},
        PairingCase{"ReadingOfTheTurnsSum", readingOfTheTurnsSum, 1187 + 1421 + 977 + 1609}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Turns, CodexRecordsAndReadingsTest,
    ::testing::Values(PairingCase{"RecordWithoutTurnIdBeforeTheTurnContext",
                                  [] { return recordWithoutTurnIdBeforeTheTurnContext(true); }, 1291 + 2801},
                      PairingCase{"RecordBeforeTheTurnContextWhereNoLineNamesATurn",
                                  [] { return recordWithoutTurnIdBeforeTheTurnContext(false); }, 1291 + 2801}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    AcrossReleases, CodexRecordsAndReadingsTest,
    ::testing::Values(
        PairingCase{"OlderHeadRemoteCompactionEndingOnAReadingAgain", [] { return olderHeadThenRemoteCompaction(false); },
                    1187 + 2543 + 3319 + 1402},
        PairingCase{"OlderHeadRemoteCompactionReadingsAgainEverywhere",
                    [] { return olderHeadThenRemoteCompaction(true); }, 1187 + 2543 + 3319 + 1402 + 1765},
        PairingCase{"ReadingEqualByChanceToThreadTotalsOfAnotherBase",
                    readingEqualByChanceToThreadTotalsOfAnotherBase, 1291 + 2801 + 1291 + 1733 + 1733}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

// A record whose reading is not written yet takes an older release's reading of its usage just
// before it; once its own reading comes, carrying the record's thread totals, it takes that one,
// and the older release's reading counts alone, on its own day. A collector that reads on from
// where it ended shows at every cut what a fresh one shows.
TEST(CodexRecordsAndReadingsKept, ARecordTakesItsOwnReadingOnceItIsWritten)
{
    using namespace CodexMarch;
    Building b("019c3e00-0000-7000-8000-0000000000b1", "17 23:40:00");
    // A record whose reading was never written, in a turn of its own: the thread's totals run
    // ahead of the readings' by its usage.
    b.writer.turn(when("17 23:40:05"));
    b.writer.responseWithoutReading(when("17 23:41:00"), tokens(1010));
    b.writer.turn(when("17 23:50:00"));
    b.writer.olderResponse(when("17 23:55:00"), tokens(1010));
    b.writer.response(when("18 00:01:00"), tokens(1010));
    const Written w = b.done();
    AgentUsageCollector kept(w.calendar, {});
    AgentUsageSnapshot last;
    atEveryCut(w, [&](const QList<AgentLogSource>& sources, qsizetype) {
        last = kept.collect(sources, w.now);
        AgentUsageCollector fresh(w.calendar, {});
        const AgentUsageSnapshot first = fresh.collect(sources, w.now);
        ASSERT_EQ(last.todayMetrics.totalTokens, first.todayMetrics.totalTokens);
        ASSERT_EQ(last.monthMetrics.totalTokens, first.monthMetrics.totalTokens);
    });
    EXPECT_EQ(last.todayMetrics.totalTokens, 1010);
    EXPECT_EQ(last.monthMetrics.totalTokens, 3030);
}

// A rollout by a current release with two compactions by the default provider, resumed by an
// older release for a response of 500 tokens, all on the 17th, scanned that day as it is written,
// and by a collector started fresh the next day, which reads it from its end: at every cut the
// next day shows what its own day showed, and at the end `total`. Its records hold the
// compactions' tokens (requests 3 and 5) that its readings leave out; its last reading has no
// record beside it once the reading after a tool call's is written again, and at its end.
void countsOnTheNextDayWhatItsOwnDayCounted(Usages usages, std::int64_t total)
{
    const Recorded r = recorded("0.177.3", "compact-local");
    Lines lines = withRemoteCompactions(linesOf(r, usages));
    lines.append(olderReading(lines));
    FixtureTree tree;
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    const UserCalendar calendar{QTimeZone::utc(), Qt::Monday};
    const QDateTime ownDay = lineTime(lines.last()).addSecs(60);
    const QDateTime dayAfter = QDateTime(ownDay.date().addDays(1), QTime(9, 0), QTimeZone::utc());
    AgentUsageCollector kept(calendar, {});
    std::int64_t onItsDay = 0;
    QDateTime modified = lineTime(lines.first());
    for (qsizetype n = 0; n < lines.size(); ++n) {
        SCOPED_TRACE("after line " + std::to_string(n + 1));
        tree.append(r.path, lines[n]);
        if (const QDateTime at = lineTime(lines[n]); at.isValid())
            modified = at;
        ASSERT_TRUE(tree.touch(r.path, modified));
        onItsDay = kept.collect(sources, ownDay).todayMetrics.totalTokens;
        AgentUsageCollector fresh(calendar, {});
        const AgentUsageSnapshot next = fresh.collect(sources, dayAfter);
        ASSERT_EQ(next.todayMetrics.totalTokens, 0);
        ASSERT_EQ(next.monthMetrics.totalTokens, onItsDay);
    }
    EXPECT_EQ(onItsDay, total);
    EXPECT_EQ(kept.collect(sources, dayAfter).monthMetrics.totalTokens, total);
}

// The compactions' records hold 10,036 tokens.
TEST(CodexRolloutReadFromItsEnd, CountsWhatItCountedOnItsOwnDay)
{
    countsOnTheNextDayWhatItsOwnDayCounted(Usages::asRecorded, 35626);
}

// The compactions' records hold 6,712 tokens.
TEST(CodexRolloutReadFromItsEnd, CountsWhatItCountedOnItsOwnDayRenumbered)
{
    countsOnTheNextDayWhatItsOwnDayCounted(Usages::uneven, unevenUsed({1, 2, 3, 4, 5, 6, 7}) + 500);
}

} // namespace
