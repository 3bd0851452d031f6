#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QString>
#include <QTimeZone>

#include <optional>

class QWidget;

// Small pieces every section of the screen-time page shares: the card heading, the application
// icon and the duration and date texts.
namespace ScreenTimePageText {

// How much of the date or of the time an instant's text shows.
enum class DateStyle { omitted, abbreviated };     // abbreviated: "Dec 14, 2026", "2026年12月14日"
enum class TimeStyle { omitted, shortened, standard }; // shortened: "3:45 PM"; standard adds seconds

// A title over a muted detail line (both Chinese source texts, looked up here), 4 apart.
QWidget* heading(const QString& title, const QString& detail, QWidget* parent = nullptr);

// A square icon of the application: its own icon kept in proportion and centred, else the blue
// "app.dashed" symbol. `size` is in logical pixels. Looks the icon up (ActivityIconCache), which
// may ask the window system: never call it from a paint.
QPixmap appIcon(const ActivityApp& app, int size, qreal devicePixelRatio = 1.0);
// The same square for an icon already looked up. Without one, a tile in a hue derived from the
// application's `name`, with its first letters, the same for a name in every view (a plain grey
// glyph when the name has no letter or digit).
QPixmap iconPixmap(const std::optional<QIcon>& icon, int size, qreal devicePixelRatio = 1.0, const QString& name = {});

// "%d 秒" below a minute, "%d 分钟" below an hour, else "%d 小时 %d 分钟", never rounded up.
// Negative and non-finite values count as 0.
QString duration(double seconds);

// The instant as a date (abbreviated) and/or a time (shortened) in the interface language's
// locale and in `zone`. Both false gives the empty text.
QString dateText(ActivityInstant instant, bool date, bool time, const QTimeZone& zone);
// The same with explicit styles, in the interface language's locale or in `locale`.
QString dateText(ActivityInstant instant, DateStyle date, TimeStyle time, const QTimeZone& zone);
QString dateText(ActivityInstant instant, DateStyle date, TimeStyle time, const QTimeZone& zone,
                 const QLocale& locale);

} // namespace ScreenTimePageText
