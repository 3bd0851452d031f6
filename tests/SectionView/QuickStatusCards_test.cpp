#include "QuickStatus/QuickStatusMonitor.h"
#include "QuickStatusView/AudioCardContent.h"
#include "QuickStatusView/AudioCardModel.h"
#include "QuickStatusView/WiFiCardContent.h"
#include "QuickStatusView/WiFiCardModel.h"
#include "SectionView/AgentCards.h"
#include "SectionView/QuickAndAgentCardContents.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using Connection = QuickStatusSnapshot::Connection;

QuickStatusSnapshot wifiStatus(Connection connection, std::optional<int> rssi, std::optional<double> rate)
{
    QuickStatusSnapshot status;
    status.connection = connection;
    status.wifiPowered = true;
    status.wifiRSSI = rssi;
    status.wifiRate = rate;
    return status;
}

QuickAudioDevice device(std::uint32_t id, const QString& name)
{
    return QuickAudioDevice{id, name, AudioTransport::builtIn};
}

// Two outputs, the first current, every control settable.
QuickStatusSnapshot stereoOutputs()
{
    QuickStatusSnapshot status;
    status.outputs = {device(10, QStringLiteral("Speakers")), device(11, QStringLiteral("Tom & Jerry Headphones"))};
    status.output = status.outputs.first();
    status.volume = 0.4;
    status.balance = 0.5;
    status.muted = false;
    status.canSetVolume = status.canSetBalance = status.canSetMute = true;
    return status;
}

} // namespace

TEST(WiFiCardModel, SignalLineOnlyOnALargeCardOnWifi)
{
    TempHome home;
    struct Case {
        Connection connection;
        bool small;
        std::optional<int> rssi;
        std::optional<double> rate;
        bool shows;
        const char* signal;
        const char* rate_;
    } cases[] = {
        {Connection::wifi, false, -56, 866.7, true, "信号强度 -56 dBm", "连接速率 867 Mbps"},
        {Connection::wifi, false, std::nullopt, std::nullopt, true, "信号强度 —", "连接速率 —"},
        {Connection::wifi, false, -70, std::numeric_limits<double>::infinity(), true, "信号强度 -70 dBm", "连接速率 —"},
        {Connection::wifi, true, -56, 866.7, false, "", ""},
        {Connection::ethernet, false, -56, 866.7, false, "", ""},
        {Connection::other, false, -56, 866.7, false, "", ""},
        {Connection::offline, false, -56, 866.7, false, "", ""},
        {Connection::checking, false, -56, 866.7, false, "", ""},
    };
    for (const Case& c : cases) {
        const WiFiCardModel model = WiFiCardModel::make(wifiStatus(c.connection, c.rssi, c.rate), QStringLiteral("10.0.0.2"),
                                                        QStringLiteral("1 KB/s"), QStringLiteral("2 KB/s"), c.small, std::nullopt);
        EXPECT_EQ(model.showsSignal, c.shows) << int(c.connection) << c.small;
        EXPECT_EQ(model.signalText, QString::fromUtf8(c.signal)) << int(c.connection);
        EXPECT_EQ(model.rateText, QString::fromUtf8(c.rate_)) << int(c.connection);
        EXPECT_EQ(model.connectionFontSize, c.small ? 13 : 16);
    }
}

TEST(WiFiCardModel, CopyButtonFollowsTheAddressAndTheCopiedText)
{
    TempHome home;
    struct Case {
        const char* address;
        std::optional<QString> copied;
        bool canCopy;
        const char* symbol;
        const char* tooltip;
    } cases[] = {
        {"—", std::nullopt, false, "doc.on.doc", "复制 IP 地址"},
        {"正在采样", std::nullopt, false, "doc.on.doc", "复制 IP 地址"},
        {"192.168.1.20", std::nullopt, true, "doc.on.doc", "复制 IP 地址"},
        {"fe80::1", std::nullopt, true, "doc.on.doc", "复制 IP 地址"},
        {"192.168.1.20", QStringLiteral("192.168.1.20"), true, "checkmark", "已复制"},
        // The address changed since the copy: the mark goes at once.
        {"192.168.1.21", QStringLiteral("192.168.1.20"), true, "doc.on.doc", "复制 IP 地址"},
    };
    for (const Case& c : cases) {
        const WiFiCardModel model = WiFiCardModel::make(QuickStatusSnapshot{}, QString::fromUtf8(c.address), QString(), QString(),
                                                        false, c.copied);
        EXPECT_EQ(model.canCopy, c.canCopy) << c.address;
        EXPECT_EQ(model.copySymbol, QString::fromUtf8(c.symbol)) << c.address;
        EXPECT_EQ(model.copyTooltip, QString::fromUtf8(c.tooltip)) << c.address;
    }
}

TEST(WiFiCardContent, CopiesTheAddressShowsTheMarkAndClearsItLater)
{
    TempHome home;
    WiFiCardContent card(false);
    card.resize(260, 120);
    card.setNetwork(QStringLiteral("—"), QStringLiteral("1 KB/s"), QStringLiteral("2 KB/s"));
    EXPECT_FALSE(card.copyButton()->isEnabled());

    card.setNetwork(QStringLiteral("192.168.1.20"), QStringLiteral("1 KB/s"), QStringLiteral("2 KB/s"));
    card.show();
    ASSERT_TRUE(card.copyButton()->isEnabled());
    card.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(card.model().copySymbol, QStringLiteral("checkmark"));
    EXPECT_EQ(card.copyButton()->toolTip(), QStringLiteral("已复制"));

    // A new address while the mark shows: the mark goes at once.
    card.setNetwork(QStringLiteral("192.168.1.21"), QStringLiteral("1 KB/s"), QStringLiteral("2 KB/s"));
    EXPECT_EQ(card.model().copySymbol, QStringLiteral("doc.on.doc"));

    card.copyButton()->click();
    EXPECT_EQ(card.model().copySymbol, QStringLiteral("checkmark"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card.copiedIP().has_value(); }, 4000));
    EXPECT_EQ(card.model().copySymbol, QStringLiteral("doc.on.doc"));
}

TEST(WiFiCardContent, ComingOnScreenStartsTheMonitor)
{
    TempHome home;
    // Nothing stored: the default menu-bar icon needs the quick status.
    QuickStatusMonitor monitor{QuickStatusSources{}};
    WiFiCardContent card(monitor, true);
    QSignalSpy shown(&card, &WiFiCardContent::cameOnScreen);
    card.show();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(monitor.isActive());
    card.hide();
    card.show();
    EXPECT_EQ(shown.count(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.isReading(); }, 5000));
}

TEST(AudioSliderDrafts, BalanceReleaseTable)
{
    struct Case {
        const char* name;
        std::optional<double> balance;
        std::optional<std::uint32_t> outputAtPress;
        std::optional<double> moveTo; // none: released without moving
        bool outputChangesBeforeRelease;
        std::optional<std::uint32_t> outputAtSecondMove; // a second move after the change
        std::optional<AudioSliderDrafts::BalanceCommit> expected;
    } cases[] = {
        {"0.49 snaps", 0.5, 10, 0.49, false, std::nullopt, AudioSliderDrafts::BalanceCommit{0.5, 10}},
        {"0.51 snaps", 0.5, 10, 0.51, false, std::nullopt, AudioSliderDrafts::BalanceCommit{0.5, 10}},
        {"0.53 stays", 0.5, 10, 0.53, false, std::nullopt, AudioSliderDrafts::BalanceCommit{0.53, 10}},
        {"press and release sends the balance", 0.3, 10, std::nullopt, false, std::nullopt, AudioSliderDrafts::BalanceCommit{0.3, 10}},
        {"no balance reported sends the centre", std::nullopt, 10, std::nullopt, false, std::nullopt,
         AudioSliderDrafts::BalanceCommit{0.5, 10}},
        {"no output sends nothing", 0.5, std::nullopt, 0.8, false, std::nullopt, std::nullopt},
        {"output changed, no further move", 0.5, 10, 0.8, true, std::nullopt, std::nullopt},
        {"output changed, moved again", 0.5, 10, 0.8, true, 11, AudioSliderDrafts::BalanceCommit{0.7, 11}},
    };
    for (const Case& c : cases) {
        AudioSliderDrafts drafts;
        drafts.balancePressed(c.balance, c.outputAtPress);
        if (c.moveTo)
            drafts.balanceMoved(*c.moveTo, c.outputAtPress);
        if (c.outputChangesBeforeRelease) {
            drafts.outputChanged();
            if (c.outputAtSecondMove)
                drafts.balanceMoved(0.7, c.outputAtSecondMove);
        }
        EXPECT_EQ(drafts.balanceReleased(), c.expected) << c.name;
        EXPECT_FALSE(drafts.editingBalance()) << c.name;
    }
}

TEST(AudioSliderDrafts, VolumeDragShowsTheDraftAndCommitsItOnce)
{
    AudioSliderDrafts drafts;
    drafts.volumePressed(std::nullopt);
    EXPECT_TRUE(drafts.editingVolume());
    EXPECT_EQ(drafts.volumeReleased(), 0.0); // pressed and released without a volume: the shown 0

    drafts.volumePressed(0.4);
    drafts.volumeMoved(0.999);
    const AudioCardModel during = AudioCardModel::make(stereoOutputs(), std::nullopt, false, drafts, true);
    EXPECT_EQ(during.percentText, QStringLiteral("99%"));
    EXPECT_EQ(drafts.volumeReleased(), 0.999);
    EXPECT_EQ(AudioCardModel::make(stereoOutputs(), std::nullopt, false, drafts, true).percentText, QStringLiteral("40%"));
}

TEST(AudioCardModel, StatesTable)
{
    TempHome home;
    const AudioSliderDrafts idle;
    {
        QuickStatusSnapshot none;
        const AudioCardModel model = AudioCardModel::make(none, std::nullopt, false, idle, true);
        EXPECT_EQ(model.outputSymbol, QStringLiteral("speaker.slash.fill"));
        EXPECT_EQ(model.outputName, QStringLiteral("暂无声音输出设备"));
        EXPECT_FALSE(model.menuEnabled);
        EXPECT_EQ(model.percentText, QStringLiteral("—"));
        EXPECT_FALSE(model.hardwareNote);
        EXPECT_EQ(model.muteSymbol, QStringLiteral("speaker.wave.2.fill"));
        EXPECT_EQ(model.muteAccessibleName, QStringLiteral("静音"));
        EXPECT_EQ(model.rightLabel, QStringLiteral("—"));
        EXPECT_EQ(model.balanceTooltip, QStringLiteral("此设备不支持声道平衡"));
    }
    {
        QuickStatusSnapshot status = stereoOutputs();
        status.volume = 0.567;
        status.muted = true;
        const AudioCardModel model = AudioCardModel::make(status, QStringLiteral("refused"), false, idle, false);
        EXPECT_EQ(model.percentText, QStringLiteral("56%"));
        EXPECT_EQ(model.muteSymbol, QStringLiteral("speaker.slash.fill"));
        EXPECT_EQ(model.muteAccessibleName, QStringLiteral("取消静音"));
        EXPECT_EQ(model.error, QStringLiteral("refused"));
        EXPECT_EQ(model.spacing, 10);
        EXPECT_EQ(model.menuFontSize, 11);
        ASSERT_EQ(model.entries.size(), 2);
        EXPECT_EQ(model.entries[0].symbol, QStringLiteral("checkmark"));
        EXPECT_NE(model.entries[1].symbol, QStringLiteral("checkmark"));
        EXPECT_TRUE(model.menuEnabled && model.muteEnabled && model.volumeEnabled && model.balanceEnabled);
        EXPECT_EQ(model.rightLabel, QStringLiteral("右"));
    }
    {
        const AudioCardModel model = AudioCardModel::make(stereoOutputs(), std::nullopt, true, idle, false);
        EXPECT_FALSE(model.menuEnabled || model.muteEnabled || model.volumeEnabled || model.balanceEnabled);
    }
    {
        QuickStatusSnapshot status = stereoOutputs();
        status.canSetVolume = false;
        const AudioCardModel model = AudioCardModel::make(status, std::nullopt, false, idle, true);
        EXPECT_FALSE(model.volumeEnabled);
        EXPECT_EQ(model.hardwareNote, QStringLiteral("此设备的音量由硬件控制。"));
    }
    // Shown values that are not finite never reach the integer conversion.
    EXPECT_EQ(AudioCardModel::percent(0.5, std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0%"));
    EXPECT_EQ(AudioCardModel::percent(1.0, 1.0), QStringLiteral("100%"));
}

TEST(AudioCardContent, DragCommitsOnceAtReleaseAndKeysCommitEachStep)
{
    TempHome home;
    AudioCardContent card(true);
    card.resize(240, 130);
    card.setState(stereoOutputs(), std::nullopt, false);
    card.show();
    QSignalSpy volume(&card, &AudioCardContent::volumeCommitted);

    DraftSlider* slider = card.volumeSlider();
    slider->setSliderDown(true);
    slider->setSliderPosition(700);
    slider->setSliderPosition(750);
    EXPECT_EQ(volume.count(), 0);
    EXPECT_EQ(card.model().percentText, QStringLiteral("75%"));
    // A refresh during the drag keeps the draft.
    card.setState(stereoOutputs(), std::nullopt, false);
    EXPECT_EQ(card.model().percentText, QStringLiteral("75%"));
    slider->setSliderDown(false);
    ASSERT_EQ(volume.count(), 1);
    EXPECT_DOUBLE_EQ(volume.at(0).at(0).toDouble(), 0.75);
    EXPECT_EQ(card.model().percentText, QStringLiteral("40%"));

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(volume.count(), 2);
    EXPECT_DOUBLE_EQ(volume.at(1).at(0).toDouble(), 0.45);
}

namespace {

// Breeze's way: the left button puts the handle where the pointer is.
class LeftButtonJumps : public QProxyStyle {
public:
    LeftButtonJumps() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The point of the groove that stands for `fraction` of the slider's range.
QPoint grooveAt(QSlider* slider, double fraction)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const int span = groove.width() - handle.width();
    return QPoint(groove.left() + handle.width() / 2 + int(std::lround(fraction * span)), groove.center().y());
}

} // namespace

TEST(AudioCardContent, AClickThatJumpsTheHandleSendsWhatTheSliderShows)
{
    TempHome home;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    LeftButtonJumps breeze;
    struct Case {
        const char* style;
        QStyle* qstyle;
        Qt::MouseButton button;
    };
    const Case cases[] = {{"Fusion, middle button", fusion.get(), Qt::MiddleButton},
                          {"Breeze-like, left button", &breeze, Qt::LeftButton}};
    for (const Case& c : cases) {
        AudioCardContent card(false);
        card.resize(320, 150);
        card.setState(stereoOutputs(), std::nullopt, false);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        QSignalSpy volume(&card, &AudioCardContent::volumeCommitted);
        QSignalSpy balance(&card, &AudioCardContent::balanceCommitted);
        for (QSlider* slider : {static_cast<QSlider*>(card.volumeSlider()), static_cast<QSlider*>(card.balanceSlider())}) {
            slider->setStyle(c.qstyle);
            const QPoint at = grooveAt(slider, 0.8);
            QTest::mousePress(slider, c.button, {}, at);
            ASSERT_TRUE(slider->isSliderDown()) << c.style;
            QTest::mouseRelease(slider, c.button, {}, at);
        }
        ASSERT_EQ(volume.count(), 1) << c.style;
        EXPECT_NEAR(volume.at(0).at(0).toDouble(), 0.8, 0.02) << c.style << ": not the 0.4 from before the click";
        ASSERT_EQ(balance.count(), 1) << c.style;
        EXPECT_NEAR(balance.at(0).at(0).toDouble(), 0.8, 0.02) << c.style;
        EXPECT_EQ(balance.at(0).at(1).toUInt(), 10u) << c.style;
    }
}

TEST(AudioCardContent, BalanceReleaseAfterAnOutputChangeSendsNothing)
{
    TempHome home;
    AudioCardContent card(false);
    card.setState(stereoOutputs(), std::nullopt, false);
    QSignalSpy balance(&card, &AudioCardContent::balanceCommitted);
    DraftSlider* slider = card.balanceSlider();
    slider->setSliderDown(true);
    slider->setSliderPosition(800);
    QuickStatusSnapshot switched = stereoOutputs();
    switched.output = switched.outputs.at(1);
    card.setState(switched, std::nullopt, false);
    slider->setSliderDown(false);
    EXPECT_EQ(balance.count(), 0);

    slider->setSliderDown(true);
    slider->setSliderPosition(510);
    slider->setSliderDown(false);
    ASSERT_EQ(balance.count(), 1);
    EXPECT_DOUBLE_EQ(balance.at(0).at(0).toDouble(), 0.5);
    EXPECT_EQ(balance.at(0).at(1).toUInt(), 11u);
}

TEST(AudioCardContent, WheelOverASliderGoesOnToThePopover)
{
    TempHome home;
    // Stands in for the popover's scrolling page: it sees the wheel turns its children pass on.
    class Page : public QWidget {
    public:
        int turns = 0;

    protected:
        void wheelEvent(QWheelEvent* event) override
        {
            ++turns;
            event->accept();
        }
    };
    Page page;
    auto* column = new QVBoxLayout(&page);
    auto* card = new AudioCardContent(true);
    card->setState(stereoOutputs(), std::nullopt, false);
    column->addWidget(card);
    page.resize(260, 200);
    page.show();
    QSignalSpy volume(card, &AudioCardContent::volumeCommitted);

    DraftSlider* slider = card->volumeSlider();
    const int before = slider->value();
    const QPointF local(slider->width() / 2.0, slider->height() / 2.0);
    QWheelEvent wheel(local, slider->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(slider, &wheel);
    EXPECT_EQ(slider->value(), before);
    EXPECT_EQ(volume.count(), 0);
    EXPECT_EQ(page.turns, 1);
}

TEST(AudioCardContent, MenuListsOutputsAsPlainTextAndChoosesOne)
{
    TempHome home;
    AudioCardContent card(false);
    card.setState(stereoOutputs(), std::nullopt, false);
    QSignalSpy chosen(&card, &AudioCardContent::outputChosen);
    const QList<QAction*> actions = card.outputMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(1)->text(), QStringLiteral("Tom && Jerry Headphones"));
    actions.at(0)->trigger(); // the current device can be chosen too
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toUInt(), 10u);

    card.setState(stereoOutputs(), std::nullopt, true);
    EXPECT_FALSE(card.outputButton()->isEnabled());
    EXPECT_FALSE(card.muteButton()->isEnabled());
    EXPECT_FALSE(card.volumeSlider()->isEnabled());
    EXPECT_FALSE(card.balanceSlider()->isEnabled());
}

TEST(QuickAndAgentCardContents, FactoryBuildsTheKindsThatLiveHereOnly)
{
    TempHome home;
    QuickStatusMonitor monitor{QuickStatusSources{}};
    const auto make = [&](MonitorComponentKind kind, DashboardCardSize size) {
        return std::unique_ptr<CardContentView>(makeQuickAndAgentCardContent({kind, size, true}, true, monitor));
    };
    EXPECT_TRUE(qobject_cast<WiFiCardContent*>(make(MonitorComponentKind::wifi, DashboardCardSize::large).get()));
    EXPECT_TRUE(qobject_cast<AudioCardContent*>(make(MonitorComponentKind::audio, DashboardCardSize::small).get()));
    EXPECT_EQ(make(MonitorComponentKind::cpu, DashboardCardSize::small), nullptr);

    // A small Wi-Fi card never shows the signal line, even on Wi-Fi.
    auto wifi = make(MonitorComponentKind::wifi, DashboardCardSize::small);
    static_cast<WiFiCardContent*>(wifi.get())->setQuickStatus(wifiStatus(Connection::wifi, -50, 100));
    EXPECT_FALSE(static_cast<WiFiCardContent*>(wifi.get())->model().showsSignal);

    auto tokens = make(MonitorComponentKind::agentTokens, DashboardCardSize::small);
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.todayMetrics.totalTokens = 1234;
    showAgentsIn(tokens.get(), agents, false);
    EXPECT_EQ(static_cast<AgentTokensCardContent*>(tokens.get())->model().today, QStringLiteral("1.2K"));
    EXPECT_EQ(static_cast<AgentTokensCardContent*>(tokens.get())->model().figureSize, 26);
    showAgentsIn(wifi.get(), agents, false); // not an agent content: ignored
}

TEST(QuickCardTexts, EnglishInterfaceShowsNoChineseText)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    QStringList texts;
    for (bool copied : {false, true}) {
        const WiFiCardModel model = WiFiCardModel::make(wifiStatus(Connection::wifi, -50, 100), QStringLiteral("10.0.0.2"), QString(),
                                                        QString(), false, copied ? std::optional<QString>(QStringLiteral("10.0.0.2")) : std::nullopt);
        texts << model.copyTooltip << model.signalText << model.rateText;
    }
    const AudioSliderDrafts idle;
    for (bool settable : {false, true})
        for (bool muted : {false, true}) {
            QuickStatusSnapshot status = settable ? stereoOutputs() : QuickStatusSnapshot{};
            status.muted = muted;
            status.output = settable ? status.output : QuickAudioDevice{1, QStringLiteral("HDMI"), AudioTransport::hdmi};
            const AudioCardModel model = AudioCardModel::make(status, std::nullopt, false, idle, true);
            texts << model.muteAccessibleName << model.balanceTooltip << model.rightLabel << model.hardwareNote.value_or(QString());
        }
    texts << AudioCardModel::make(QuickStatusSnapshot{}, std::nullopt, false, idle, true).outputName;
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(han)) << text.toStdString();
}
