#include "AgentUsage/SessionCopies.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A key whose hash can be made to collide for every value, so that the full comparison of keys
// that share a hash is what decides.
struct Key {
    int value = 0;
    bool colliding = false;
    friend bool operator==(const Key& a, const Key& b) { return a.value == b.value; }
    friend size_t qHash(const Key& key, size_t seed = 0) { return key.colliding ? seed + 7 : qHash(key.value, seed); }
};

struct Event {
    const char* session;
    qint64 time;
    int key;
};

std::vector<bool> copiesOf(const QList<Event>& events, bool colliding)
{
    std::vector<QString> sessions;
    for (const Event& event : events)
        sessions.push_back(QString::fromLatin1(event.session));
    return SessionCopies::copies(
        events.size(), [&](qsizetype i) -> const QString& { return sessions[std::size_t(i)]; },
        [&](qsizetype i) { return events[i].time; }, [&](qsizetype i) { return Key{events[i].key, colliding}; });
}

// Which events are copies, with every key hashed apart and with all keys sharing one hash.
TEST(SessionCopies, TheSessionThatBeganFirstKeepsEachKey)
{
    struct Case {
        const char* name;
        QList<Event> events;
        std::vector<bool> copies;
    };
    const Case cases[] = {
        {"one session holding a key twice keeps both", {{"a", 1, 1}, {"a", 2, 1}}, {false, false}},
        {"the earlier start keeps it", {{"b", 5, 1}, {"a", 9, 1}, {"a", 10, 2}}, {false, true, false}},
        {"on a tie the lower session id keeps it", {{"b", 5, 1}, {"a", 5, 1}}, {true, false}},
        {"a session's start is its earliest event, whatever the key",
         {{"a", 3, 9}, {"a", 20, 1}, {"b", 10, 1}, {"b", 11, 2}}, {false, false, true, false}},
        {"three forks of one session",
         {{"a", 1, 1}, {"a", 2, 2}, {"b", 1, 1}, {"b", 2, 2}, {"b", 3, 3}, {"c", 1, 1}, {"c", 4, 4}, {"d", 1, 1},
          {"d", 2, 2}},
         {false, false, true, true, false, true, false, true, true}},
        {"three forks, the parent with the highest id",
         {{"z", 1, 1}, {"z", 2, 2}, {"b", 1, 1}, {"b", 3, 3}, {"c", 1, 1}, {"c", 2, 2}},
         {true, true, false, false, true, false}},
        {"a copy held twice in the fork goes twice", {{"a", 1, 1}, {"b", 1, 1}, {"b", 1, 1}}, {false, true, true}},
        {"no two sessions", {{"a", 1, 1}, {"a", 1, 1}}, {false, false}},
        {"nothing", {}, {}},
    };
    for (const bool colliding : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (colliding ? ", keys sharing one hash" : ""));
            EXPECT_EQ(copiesOf(c.events, colliding), c.copies);
        }
    }
}

// Many keys that share one hash, each held by two sessions: sorted out through a table.
TEST(SessionCopies, ManyKeysSharingOneHash)
{
    QList<Event> events;
    std::vector<bool> expected;
    for (int key = 0; key < 100; ++key) {
        events.append({"late", 100 + key, key});
        expected.push_back(true);
        events.append({"early", key, key});
        expected.push_back(false);
    }
    events.append({"late", 500, 1000});
    expected.push_back(false);
    EXPECT_EQ(copiesOf(events, true), expected);
    EXPECT_EQ(copiesOf(events, false), expected);
}

} // namespace
