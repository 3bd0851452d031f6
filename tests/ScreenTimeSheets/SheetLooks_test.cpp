// The timeline card and both sheets, light and dark: their texts shown whole, their surfaces in
// the appearance's colours and the sheets' buttons in the page kit's style.
#include "ScreenTimeMonitor/Page/ScreenTimeAllAppsSheet.h"
#include "ScreenTimeMonitor/Page/ScreenTimeDetailSheet.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimeTimelineCard.h"

#include "SheetFixtures.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/OnePalette.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The page's canvas around one card.
class Canvas : public QWidget {
public:
    explicit Canvas(QWidget* content)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->addWidget(content);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), OnePalette::canvas().resolve(AppearanceManager::shared().current()));
    }
};

// A round coloured icon for every application but one, which shows the placeholder.
std::optional<QIcon> sampleIcon(const QString& id)
{
    if (id.contains(QStringLiteral("Notes")))
        return std::nullopt;
    const QColor colors[] = {OnePalette::blue(), OnePalette::coral(), OnePalette::mint(), OnePalette::lavender(),
                             OnePalette::yellow()};
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors[qHash(id) % 5]);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    return QIcon(pixmap);
}

QList<ActivitySpan> sampleDay(const SheetFixture& f)
{
    const QStringList apps = {"Web Browser", "Code Editor", "Terminal", "Mail", "Chat", "Notes", "Music"};
    QList<ActivitySpan> spans;
    int n = 0;
    for (int hour = 8; hour <= 17; ++hour)
        for (int k = 0; k < 1 + hour % 4; ++k, ++n)
            spans.append(f.span(apps[(n * 3 + hour) % apps.size()], hour, k * 14, 6 + (n * 7) % 8));
    return spans;
}

} // namespace

TEST(SheetLooks, CardAndSheetsInBothAppearances)
{
    SheetFixture f;
    ActivityIconCache::setInstalledApplicationLookup(sampleIcon);
    f.publish(sampleDay(f));
    f.now = f.dayStart + 17 * 3600.0 + 42 * 60 + 9;

    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor canvas = OnePalette::canvas().resolve(appearance);

        for (const bool filtered : {false, true}) {
            SCOPED_TRACE(filtered ? "filtered" : "all");
            if (filtered)
                f.state->toggleApp(QStringLiteral("org.test.Terminal"));
            else
                f.state->clearFilters();
            auto* card = new ScreenTimeTimelineCard(*f.state);
            Canvas host(card);
            host.resize(760, host.sizeHint().height());
            host.resize(760, host.heightForWidth(760) > 0 ? host.heightForWidth(760) : host.sizeHint().height());
            const QImage image = host.grab().toImage();
            // Inside the card's left padding, below its rounded top-left corner, only the card
            // fill shows; the card's shadow keeps its room around the fill.
            const QMargins bleed = ScreenTimePageCard::shadowBleed();
            const QPoint inside = card->geometry().topLeft() + QPoint(bleed.left() + 8, bleed.top() + 40);
            EXPECT_LE(colorDistance(pixelAt(image, inside), OnePalette::card().resolve(appearance)), 9);
            EXPECT_EQ(cutOffChildren(card), QStringList());
            // The filter shows in what is listed and in the reset button.
            const QStringList texts = shownTexts(card);
            EXPECT_TRUE(texts.contains(QStringLiteral("活动时间线")));
            EXPECT_EQ(texts.contains(QStringLiteral("重置筛选")), filtered);
            EXPECT_TRUE(texts.contains(filtered ? QStringLiteral("共 1 个时段") : QStringLiteral("共 10 个时段")))
                << texts.join(QStringLiteral(" | ")).toStdString();
        }
        f.state->clearFilters();

        QWidget page;
        f.state->openDetails(f.state->timeline(), QStringLiteral("活动明细"));
        QPointer<ScreenTimeDetailSheet> details = new ScreenTimeDetailSheet(*f.state, &page);
        details->adjustSize();
        QImage image = details->grab().toImage();
        EXPECT_LE(colorDistance(pixelAt(image, QPoint(5, 5)), canvas), 9);
        QStringList texts = shownTexts(details);
        for (const char* text : {"活动明细", "完成", "23 段活动 · 3 小时 41 分钟", "第 1 / 2 页"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << " in " << texts.join(QStringLiteral(" | ")).toStdString();
        // The sheet's default button is the page kit's filled one, not a plain grey push button.
        auto* done = details->findChild<QPushButton*>();
        ASSERT_TRUE(done);
        EXPECT_LE(colorDistance(pixelAt(image, done->mapTo(details, QPoint(3, done->height() / 2))),
                                OnePalette::labelFill(OnePalette::blue())),
                  40);
        f.state->closeDetails();

        f.state->toggleApp(QStringLiteral("org.test.Chat"));
        f.state->openAllApps();
        QPointer<ScreenTimeAllAppsSheet> apps = new ScreenTimeAllAppsSheet(*f.state, &page);
        apps->adjustSize();
        image = apps->grab().toImage();
        EXPECT_LE(colorDistance(pixelAt(image, QPoint(5, apps->height() - 5)), canvas), 9);
        texts = shownTexts(apps);
        for (const char* text : {"全部应用", "Mail", "19.0%", "Terminal", "5.0%"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << " in " << texts.join(QStringLiteral(" | ")).toStdString();
        f.state->setShowAllApps(false);
        f.state->clearFilters();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
