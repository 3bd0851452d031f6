#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"

#include "Core/AppLanguage.h"
#include "Core/L10n.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace ScreenTimePageText {

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The locale's long date without the weekday and with the month's short name: "Dec 14, 2026",
// "14 Dec 2026", "2026年12月14日".
QString abbreviatedDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    static const QRegularExpression trailing(QStringLiteral("[,\\s]+$"));
    format.remove(trailing);
    return format.trimmed();
}

// The locale's long time without the zone name: "3:45:12 PM", "15:45:12".
QString standardTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("(^|\\s)t+(?=\\s|$)"));
    format.remove(zone);
    return format.trimmed();
}

} // namespace

QWidget* heading(const QString& title, const QString& detail, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("screenTimeHeading"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* titleLabel = plainLabel(L10n::string(title), UiFonts::sans(14, QFont::DemiBold), box);
    titleLabel->setObjectName(QStringLiteral("headingTitle"));
    QLabel* detailLabel = plainLabel(L10n::string(detail), UiFonts::sans(10), box);
    detailLabel->setObjectName(QStringLiteral("headingDetail"));
    detailLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(detailLabel);

    auto applyColors = [titleLabel, detailLabel] {
        const Appearance appearance = AppearanceManager::shared().current();
        setTextColor(titleLabel, OnePalette::text().resolve(appearance));
        setTextColor(detailLabel, OnePalette::muted().resolve(appearance));
    };
    applyColors();
    QObject::connect(&AppearanceManager::shared(), &AppearanceManager::changed, box, applyColors);
    return box;
}

QPixmap appIcon(const ActivityApp& app, int size, qreal devicePixelRatio)
{
    return iconPixmap(ActivityIconCache::image(app.id), size, devicePixelRatio, app.name);
}

namespace {

// The stand-in for a missing icon: a grey rounded tile with the name's first letter or digit in
// capitals. A dashed outline in the accent read as a selection, not as an application.
QPixmap placeholderIcon(const QString& name, int size, qreal ratio)
{
    QString initial;
    for (const QChar c : name) {
        if (c.isLetterOrNumber()) {
            initial = QString(c).toUpper();
            break;
        }
    }
    QPixmap pixmap(int(std::lround(size * ratio)), int(std::lround(size * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = OnePalette::muted().resolve(AppearanceManager::shared().current());
    QColor fill = muted;
    fill.setAlphaF(0.2f);
    const QRectF tile(0, 0, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, size * 0.24, size * 0.24);
    if (initial.isEmpty()) {
        SymbolIcon::paint(painter, tile.adjusted(size * 0.27, size * 0.27, -size * 0.27, -size * 0.27), QStringLiteral("app"), muted);
    } else {
        painter.setPen(muted);
        painter.setFont(UiFonts::sans(size * 0.5, QFont::DemiBold));
        painter.drawText(tile, Qt::AlignCenter, initial);
    }
    return pixmap;
}

} // namespace

QPixmap iconPixmap(const std::optional<QIcon>& icon, int size, qreal devicePixelRatio, const QString& name)
{
    size = std::max(size, 1);
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    if (!icon || icon->isNull())
        return placeholderIcon(name, size, ratio);

    const int side = int(std::lround(size * ratio));
    QPixmap source = icon->pixmap(QSize(size, size), ratio);
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    if (!source.isNull()) {
        // Icons are not always square: fit the longer side and centre the other.
        const QPixmap fitted = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&square);
        painter.drawPixmap((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
    }
    square.setDevicePixelRatio(ratio);
    return square;
}

QString duration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Far beyond any recorded total, and keeps the conversion below defined.
    const qint64 s = qint64(std::min(std::trunc(seconds), 1e15));
    if (s < 60)
        return L10n::format(QStringLiteral("%d 秒"), s);
    if (s <= 3599)
        return L10n::format(QStringLiteral("%d 分钟"), s / 60);
    return L10n::format(QStringLiteral("%d 小时 %d 分钟"), s / 3600, (s % 3600) / 60);
}

QString dateText(ActivityInstant instant, bool date, bool time, const QTimeZone& zone)
{
    return dateText(instant, date ? DateStyle::abbreviated : DateStyle::omitted,
                    time ? TimeStyle::shortened : TimeStyle::omitted, zone);
}

QString dateText(ActivityInstant instant, DateStyle date, TimeStyle time, const QTimeZone& zone)
{
    return dateText(instant, date, time, zone, AppLanguage::sceneLanguage().locale());
}

QString dateText(ActivityInstant instant, DateStyle date, TimeStyle time, const QTimeZone& zone,
                 const QLocale& locale)
{
    if (!std::isfinite(instant))
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        qint64(std::floor((instant + kActivityEpochOffset) * 1000.0)), zone.isValid() ? zone : QTimeZone::utc());
    QStringList parts;
    if (date == DateStyle::abbreviated)
        parts << locale.toString(at, abbreviatedDateFormat(locale));
    if (time == TimeStyle::shortened)
        parts << locale.toString(at, locale.timeFormat(QLocale::ShortFormat));
    else if (time == TimeStyle::standard)
        parts << locale.toString(at, standardTimeFormat(locale));
    // Date and time are joined as the locales write them: "Dec 14, 2026, 3:45 PM", "2026年12月14日 15:45".
    return parts.join(locale.language() == QLocale::Chinese ? QStringLiteral(" ") : QStringLiteral(", "));
}

} // namespace ScreenTimePageText
