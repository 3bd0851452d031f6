#include "MenuBar/CompactStatusRenderer.h"
#include "MenuBar/MenuBarLabelRenderer.h"

#include <QDir>

#include <gtest/gtest.h>

// Writes every style in both schemes to <build>/menubar-icons/ so a person can look at them.
// The pictures are checked by eye, not compared; the test fails only when one cannot be written.
TEST(IconGallery, WritesEveryStyleAsPng)
{
    const QString folder = QStringLiteral(MORROWDIAL_BINARY_DIR "/menubar-icons");
    ASSERT_TRUE(QDir().mkpath(folder));

    const SystemSnapshot laptop{.cpuUsage = 0.42, .memoryUsage = 0.67, .batteryLevel = 0.75, .batteryIsCharging = true};
    const SystemSnapshot lowBattery{.cpuUsage = 0.9, .memoryUsage = 0.3, .batteryLevel = 0.08};
    const QuickAudioDevice headphones{.id = 4, .name = QStringLiteral("Studio Headphones"),
                                      .transport = AudioTransport::bluetooth};
    const QuickStatusSnapshot wifi{.connection = QuickStatusSnapshot::Connection::wifi, .wifiRSSI = -68, .volume = 0.6};
    const QuickStatusSnapshot bluetooth{.connection = QuickStatusSnapshot::Connection::ethernet, .output = headphones,
                                        .volume = 0.3};
    const QuickStatusSnapshot offlineMuted{.connection = QuickStatusSnapshot::Connection::offline,
                                           .wifiPowered = false, .volume = 0.5, .muted = true};

    struct Picture {
        const char* name;
        MenuBarStyle style;
        SystemSnapshot system;
        QuickStatusSnapshot quick;
        CompactIconOptions options;
    };
    const Picture pictures[] = {
        {"systemTrio-wifi", MenuBarStyle::systemTrio, laptop, wifi, {}},
        {"systemTrio-bluetooth-arc", MenuBarStyle::systemTrio, lowBattery, bluetooth, {.volumeArc = true}},
        {"systemTrio-offline-muted", MenuBarStyle::systemTrio, {}, offlineMuted, {.lineWidth = 2.6}},
        {"resourceTrio", MenuBarStyle::resourceTrio, laptop, wifi, {}},
        {"resourceTrio-mono", MenuBarStyle::resourceTrio, lowBattery, wifi, {.colored = false}},
        {"symbol-cat", MenuBarStyle::symbol, laptop, wifi, {.symbol = QStringLiteral("cat.fill")}},
    };
    for (const Picture& picture : pictures) {
        for (const bool dark : {false, true}) {
            const QImage image = CompactStatusRenderer::image(picture.style, picture.system, picture.quick,
                                                              picture.options, dark, false, 4.0);
            const QString file = folder + QStringLiteral("/%1-%2.png")
                                              .arg(QString::fromUtf8(picture.name),
                                                   dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
    }

    AgentUsageSnapshot agents;
    agents.todayMetrics.totalTokens = 48'300;
    const auto entries = MenuBarLabelRenderer::entries(
        {MonitorComponentKind::cpu, MonitorComponentKind::memory, MonitorComponentKind::battery,
         MonitorComponentKind::agentTokens},
        laptop, agents);
    EXPECT_TRUE(MenuBarLabelRenderer::image(entries, Qt::black, 4.0).save(folder + QStringLiteral("/metrics-strip.png")));
    EXPECT_TRUE(MenuBarLabelRenderer::trayImage(entries, 22, Qt::white, 4.0)
                    .save(folder + QStringLiteral("/metrics-tray-dark.png")));
}
