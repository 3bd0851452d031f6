#include "ScreenTimeMonitor/ScreenLockTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Opt = std::optional<bool>;

// One step: a notification (locked / unlocked), or a read of the two flags and its result.
struct Step {
    enum Kind { Notify, Read } kind;
    bool notified = false;
    Opt registry;
    Opt session;
    Opt result;
};

Step notify(bool locked)
{
    return Step{Step::Notify, locked, {}, {}, {}};
}
Step read(Opt registry, Opt session, Opt result)
{
    return Step{Step::Read, false, registry, session, result};
}

struct TrackerCase {
    const char* name;
    std::vector<Step> steps;
    ScreenLockTracker after;
};

class LockTracking : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(LockTracking, ResolvesLikeTheTable)
{
    ScreenLockTracker tracker;
    int i = 0;
    for (const Step& step : GetParam().steps) {
        if (step.kind == Step::Notify)
            tracker.notify(step.notified);
        else
            EXPECT_EQ(tracker.resolve(step.registry, step.session), step.result) << "step " << i;
        ++i;
    }
    EXPECT_EQ(tracker.notifiedLocked, GetParam().after.notifiedLocked);
    EXPECT_EQ(tracker.confirmedLock, GetParam().after.confirmedLock);
}

const Opt None = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, LockTracking,
    ::testing::Values(
        TrackerCase{"NothingKnown", {read(None, None, None)}, {None, false}},
        TrackerCase{"NotifiedLockHoldsWhileFlagsLag", {notify(true), read(false, false, true)}, {true, false}},
        TrackerCase{"ConfirmedThenFlagsSayUnlocked",
                    {notify(true), read(true, None, true), read(false, None, false)},
                    {false, false}},
        TrackerCase{"FlagSayingLockedWins", {notify(false), read(true, false, true)}, {false, true}},
        TrackerCase{"LockWithoutNotification", {read(None, true, true), read(false, false, false)}, {false, false}},
        TrackerCase{"MissedUnlockNotification",
                    {notify(true), read(true, true, true), read(false, false, false)},
                    {false, false}},
        TrackerCase{"UnlockNotificationDecidesWithoutFlags", {notify(false), read(None, None, false)}, {false, false}},
        TrackerCase{"NotificationResetsConfirmation", {read(true, None, true), notify(true)}, {true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
