#pragma once

// Private copies of the screen-time page's shared text and icon helpers, used until the page's
// own ScreenTimePageText is in this tree. Same names and signatures, so switching is a change of
// include. Everything is inline in an anonymous namespace: each file that includes this gets its
// own copy and nothing leaks into the library's symbols.

#include "Core/AppLanguage.h"
#include "Core/L10n.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/ActivityRecorder.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace {
namespace ScreenTimePageText {

inline QString duration(double seconds)
{
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    if (s < 60)
        return L10n::format(QStringLiteral("%d 秒"), s);
    if (s <= 3599)
        return L10n::format(QStringLiteral("%d 分钟"), s / 60);
    return L10n::format(QStringLiteral("%d 小时 %d 分钟"), s / 3600, (s % 3600) / 60);
}

inline QString dateText(ActivityInstant instant, bool date, bool time, const QTimeZone& zone)
{
    const QLocale locale = AppLanguage::sceneLanguage().locale();
    const QDateTime at =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor((instant + kActivityEpochOffset) * 1000.0)), zone);
    QStringList parts;
    if (date)
        parts << locale.toString(at.date(), locale.language() == QLocale::Chinese ? QStringLiteral("yyyy年M月d日")
                                                                                 : QStringLiteral("MMM d, yyyy"));
    if (time)
        parts << locale.toString(at.time(), QLocale::ShortFormat);
    return parts.join(QLatin1Char(' '));
}

inline QPixmap appIcon(const ActivityApp& app, int size, qreal dpr = 1.0)
{
    if (const std::optional<QIcon> icon = ActivityIconCache::image(app.id)) {
        QPixmap canvas(QSize(size, size) * dpr);
        canvas.setDevicePixelRatio(dpr);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        icon->paint(&painter, QRect(0, 0, size, size), Qt::AlignCenter);
        return canvas;
    }
    return SymbolIcon::pixmap(QStringLiteral("app.dashed"), OnePalette::blue(), size, dpr);
}

inline QWidget* heading(const QString& title, const QString& detail, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const Appearance appearance = AppearanceManager::shared().current();
    const auto label = [box](const QString& text, const QFont& font, const QColor& color) {
        auto* l = new QLabel(text, box);
        l->setTextFormat(Qt::PlainText);
        l->setFont(font);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, color);
        l->setPalette(palette);
        return l;
    };
    column->addWidget(label(L10n::string(title), UiFonts::sans(14, QFont::DemiBold), OnePalette::text().resolve(appearance)));
    column->addWidget(label(L10n::string(detail), UiFonts::sans(10), OnePalette::muted().resolve(appearance)));
    return box;
}

} // namespace ScreenTimePageText
} // namespace
