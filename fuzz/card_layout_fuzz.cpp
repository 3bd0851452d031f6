// Arbitrary bytes as a stored card layout: loaded for both placements, encoded and loaded again,
// and migrated as the store does at launch. A loaded layout always holds every card kind exactly
// once, its encoding loads back to itself, and the migration settles after one pass.
#include "Core/DashboardLayoutStorage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include "FuzzSupport.h"

#include <QSet>

#include <cstdint>

namespace {

void requireWhole(const DashboardLayout& layout)
{
    FUZZ_REQUIRE(layout.size() == qsizetype(allMonitorComponentKinds.size()));
    QSet<int> kinds;
    for (const DashboardCardConfig& card : layout)
        kinds.insert(int(card.kind));
    FUZZ_REQUIRE(kinds.size() == layout.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const ComponentPlacement placement : {ComponentPlacement::dashboard, ComponentPlacement::menuBar}) {
        const DashboardLayout layout = DashboardLayoutStorage::load(bytes, placement);
        requireWhole(layout);
        FUZZ_REQUIRE(DashboardLayoutStorage::load(DashboardLayoutStorage::encode(layout), placement) == layout);
    }

    // The migration reads and rewrites both stored layouts and the legacy switch.
    static FuzzFolder folder;
    folder.clear();
    UserDefaults defaults(folder.file(QStringLiteral("settings.json")), UserDefaults::Sync::NoSync);
    defaults.setData(SettingsKeys::dashboardLayout, bytes);
    defaults.setData(SettingsKeys::menuBarLayout, bytes);
    if (size > 0)
        defaults.setBool(SettingsKeys::quickStatusPanel, (data[0] & 1) != 0);
    DashboardLayoutStorage::migrateLegacyQuickStatus(defaults);
    FUZZ_REQUIRE(!defaults.contains(SettingsKeys::quickStatusPanel));
    const auto dashboard = defaults.data(SettingsKeys::dashboardLayout);
    const auto menuBar = defaults.data(SettingsKeys::menuBarLayout);
    DashboardLayoutStorage::migrateLegacyQuickStatus(defaults);
    FUZZ_REQUIRE(defaults.data(SettingsKeys::dashboardLayout) == dashboard);
    FUZZ_REQUIRE(defaults.data(SettingsKeys::menuBarLayout) == menuBar);
    requireWhole(DashboardLayoutStorage::load(dashboard, ComponentPlacement::dashboard));
    requireWhole(DashboardLayoutStorage::load(menuBar, ComponentPlacement::menuBar));
    (void)DashboardLayoutStorage::hasConnectionOrAudioCards(defaults);
    return 0;
}
