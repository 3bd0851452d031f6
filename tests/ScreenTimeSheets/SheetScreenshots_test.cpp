// Writes pictures of the timeline card and both sheets, light and dark, to
// <build>/screentimesheets-screenshots/ so they can be looked at. The checks are only that the
// card and sheet fills land where they should; the pictures are for people.
#include "ScreenTimeMonitor/Page/ScreenTimeAllAppsSheet.h"
#include "ScreenTimeMonitor/Page/ScreenTimeDetailSheet.h"
#include "ScreenTimeMonitor/Page/ScreenTimeTimelineCard.h"

#include "SheetFixtures.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/OnePalette.h"

#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QString outputFolder()
{
    const QString folder = QStringLiteral(MORROWDIAL_BINARY_DIR "/screentimesheets-screenshots");
    QDir().mkpath(folder);
    return folder;
}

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

TEST(SheetScreenshots, CardAndSheetsInBothAppearances)
{
    SheetFixture f;
    ActivityIconCache::setInstalledApplicationLookup(sampleIcon);
    f.publish(sampleDay(f));
    f.now = f.dayStart + 17 * 3600.0 + 42 * 60 + 9;

    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor canvas = OnePalette::canvas().resolve(appearance);
        const QString suffix = QString::fromUtf8(theme);

        for (const bool filtered : {false, true}) {
            if (filtered)
                f.state->toggleApp(QStringLiteral("org.test.Terminal"));
            else
                f.state->clearFilters();
            auto* card = new ScreenTimeTimelineCard(*f.state);
            Canvas host(card);
            host.resize(760, host.sizeHint().height());
            host.resize(760, host.heightForWidth(760) > 0 ? host.heightForWidth(760) : host.sizeHint().height());
            const QImage image = host.grab().toImage();
            const QString file = QStringLiteral("%1/timeline-%2-%3.png")
                                     .arg(outputFolder(), QLatin1String(filtered ? "filtered" : "all"), suffix);
            EXPECT_TRUE(image.save(file)) << file.toStdString();
            // Inside the card's left padding, below its rounded top-left corner, only the card
            // fill shows.
            const QPoint inside = card->geometry().topLeft() + QPoint(8, 40);
            EXPECT_LE(colorDistance(image.pixelColor(inside), OnePalette::card().resolve(appearance)), 9) << file.toStdString();
        }
        f.state->clearFilters();

        QWidget page;
        f.state->openDetails(f.state->timeline(), QStringLiteral("活动明细"));
        QPointer<ScreenTimeDetailSheet> details = new ScreenTimeDetailSheet(*f.state, &page);
        details->adjustSize();
        QImage image = details->grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral("%1/details-%2.png").arg(outputFolder(), suffix)));
        EXPECT_LE(colorDistance(image.pixelColor(5, 5), canvas), 9);
        f.state->closeDetails();

        f.state->toggleApp(QStringLiteral("org.test.Chat"));
        f.state->openAllApps();
        QPointer<ScreenTimeAllAppsSheet> apps = new ScreenTimeAllAppsSheet(*f.state, &page);
        apps->adjustSize();
        image = apps->grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral("%1/allapps-%2.png").arg(outputFolder(), suffix)));
        EXPECT_LE(colorDistance(image.pixelColor(5, image.height() - 5), canvas), 9);
        f.state->setShowAllApps(false);
        f.state->clearFilters();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
