#pragma once

#include <QHash>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

// Agents that fork a session write the copied part of its history into the new session: new
// session, the events unchanged or under new identifiers, no model call behind them. Counted as
// they lie, every fork counts its parent's history again.
namespace SessionCopies {

// Which of `count` events are copies: an event whose key an event of another session holds too
// counts only in the session whose earliest event is earliest, on a tie the session with the
// lower identifier, so the same events give the same choice on every read. Events of one session
// are never taken for copies of each other here. True at an index: that event does not count.
//
// By event index: `sessionOf(i)` gives its session (a QString), `timeOf(i)` its time in epoch
// milliseconds, `keyOf(i)` what a copy shares with its original (hashed with qHash, compared
// with ==).
//
// Nearly every key is held once: keys are first told apart by their hash in a bitmap, and only
// the events whose hash was met before are compared in full; with no hash met twice, sessions are
// not looked at.
template <typename SessionOf, typename TimeOf, typename KeyOf>
std::vector<bool> copies(qsizetype count, SessionOf sessionOf, TimeOf timeOf, KeyOf keyOf)
{
    const auto at = [](qsizetype i) { return static_cast<std::size_t>(i); };
    std::vector<bool> dropped(at(count), false);

    std::vector<std::size_t> hashes(at(count));
    const std::size_t bits = std::bit_ceil(std::max<std::size_t>(at(count) * 8, 64));
    std::vector<bool> seen(bits, false);
    std::vector<bool> again(bits, false);
    for (qsizetype i = 0; i < count; ++i) {
        const std::size_t hash = qHash(keyOf(i), 0);
        hashes[at(i)] = hash;
        const std::size_t bit = hash & (bits - 1);
        if (seen[bit])
            again[bit] = true;
        seen[bit] = true;
    }
    std::vector<std::pair<std::size_t, qsizetype>> candidates;
    for (qsizetype i = 0; i < count; ++i) {
        if (again[hashes[at(i)] & (bits - 1)])
            candidates.emplace_back(hashes[at(i)], i);
    }
    std::sort(candidates.begin(), candidates.end());
    const bool anyHashTwice = std::adjacent_find(candidates.cbegin(), candidates.cend(), [](const auto& a, const auto& b) {
                                  return a.first == b.first;
                              }) != candidates.cend();
    if (!anyHashTwice)
        return dropped;

    struct Session {
        QString id;
        std::int64_t start = std::numeric_limits<std::int64_t>::max();
    };
    std::vector<Session> sessions;
    std::vector<int> sessionOfEvent(at(count));
    QHash<QString, int> indexById;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& id = sessionOf(i);
        // A session's events mostly follow each other.
        int index = i > 0 && sessions[at(sessionOfEvent[at(i - 1)])].id == id ? sessionOfEvent[at(i - 1)] : -1;
        if (index < 0) {
            int& slot = indexById[id];
            if (slot == 0) {
                sessions.push_back({id});
                slot = int(sessions.size());
            }
            index = slot - 1;
        }
        sessionOfEvent[at(i)] = index;
        Session& session = sessions[at(index)];
        session.start = std::min<std::int64_t>(session.start, timeOf(i));
    }
    std::vector<int> byStart(sessions.size());
    std::iota(byStart.begin(), byStart.end(), 0);
    std::sort(byStart.begin(), byStart.end(), [&sessions, &at](int a, int b) {
        const Session& first = sessions[at(a)];
        const Session& second = sessions[at(b)];
        return first.start != second.start ? first.start < second.start : first.id < second.id;
    });
    // The session of rank 0 keeps everything it holds.
    std::vector<int> rank(sessions.size());
    for (std::size_t position = 0; position < byStart.size(); ++position)
        rank[at(byStart[position])] = int(position);
    const auto rankOf = [&](qsizetype event) { return rank[at(sessionOfEvent[at(event)])]; };

    // Within a run of one hash, the events of each distinct key: the best-ranked holder keeps it.
    // A run is nearly always one key held a few times; a long one (many keys that share a hash)
    // is sorted out through a table.
    using Key = std::remove_cvref_t<decltype(keyOf(0))>;
    constexpr std::size_t shortRun = 16;
    std::vector<qsizetype> firstOfKey;
    std::vector<int> keeperOfKey;
    std::vector<std::size_t> keyOfCandidate;
    QHash<Key, std::size_t> keyIndex;
    for (std::size_t begin = 0; begin < candidates.size();) {
        std::size_t end = begin + 1;
        while (end < candidates.size() && candidates[end].first == candidates[begin].first)
            ++end;
        firstOfKey.clear();
        keeperOfKey.clear();
        keyOfCandidate.clear();
        keyIndex.clear();
        for (std::size_t c = begin; c < end; ++c) {
            const qsizetype event = candidates[c].second;
            std::size_t key = 0;
            if (end - begin <= shortRun) {
                while (key < firstOfKey.size() && !(keyOf(firstOfKey[key]) == keyOf(event)))
                    ++key;
            } else {
                const auto found = keyIndex.constFind(keyOf(event));
                key = found == keyIndex.cend() ? firstOfKey.size() : *found;
                if (found == keyIndex.cend())
                    keyIndex.insert(keyOf(event), key);
            }
            if (key == firstOfKey.size()) {
                firstOfKey.push_back(event);
                keeperOfKey.push_back(rankOf(event));
            } else {
                keeperOfKey[key] = std::min(keeperOfKey[key], rankOf(event));
            }
            keyOfCandidate.push_back(key);
        }
        for (std::size_t c = begin; c < end; ++c) {
            const qsizetype event = candidates[c].second;
            if (rankOf(event) != keeperOfKey[keyOfCandidate[c - begin]])
                dropped[at(event)] = true;
        }
        begin = end;
    }
    return dropped;
}

} // namespace SessionCopies
