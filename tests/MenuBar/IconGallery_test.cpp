#include "MenuBar/CompactStatusRenderer.h"
#include "MenuBar/MenuBarLabelRenderer.h"

#include "Core/Color.h"

#include "IconContrast.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The most opaque pixel of the image's outermost ring of pixels.
int edgeAlpha(const QImage& image)
{
    int alpha = 0;
    for (int i = 0; i < image.width(); ++i) {
        alpha = std::max({alpha, image.pixelColor(i, 0).alpha(), image.pixelColor(i, image.height() - 1).alpha()});
        alpha = std::max({alpha, image.pixelColor(0, i).alpha(), image.pixelColor(image.width() - 1, i).alpha()});
    }
    return alpha;
}

} // namespace

// Every style, in varied states and options, drawn for a light and a dark panel at 22 pixels: it
// stands out from the panel and stays inside its square (a tray cuts off what reaches the edge).
TEST(IconGallery, EveryStyleReadsOnItsPanelAndKeepsOffTheEdges)
{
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
    const QColor lightPanel(0xF0, 0xF0, 0xF0);
    const QColor darkPanel(0x1C, 0x1C, 0x1C);
    for (const Picture& picture : pictures) {
        for (const bool dark : {false, true}) {
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(std::string(picture.name) + (dark ? " dark " : " light ") + std::to_string(ratio));
                CompactIconOptions options = picture.options;
                options.size = 22;
                const QImage image = CompactStatusRenderer::image(picture.style, picture.system, picture.quick, options,
                                                                  dark, false, ratio);
                EXPECT_GE(bestContrast(image, dark ? darkPanel : lightPanel), 4.5);
                EXPECT_LT(edgeAlpha(image), 64);
            }
        }
    }

    AgentUsageSnapshot agents;
    agents.todayMetrics.totalTokens = 48'300;
    for (const char* value : {"1%", "100%", "48.3K"}) {
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage tray = MenuBarLabelRenderer::trayImage({{QStringLiteral("cpu"), QString::fromUtf8(value), {}}}, 22,
                                                                Qt::white, ratio);
            EXPECT_GE(bestContrast(tray, darkPanel), 4.5) << value;
            EXPECT_LT(edgeAlpha(tray), 64) << value << " touches the edge at " << ratio;
        }
    }
}
