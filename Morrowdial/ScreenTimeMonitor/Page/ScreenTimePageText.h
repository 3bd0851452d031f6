#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QString>
#include <QStringList>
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

// A square icon of the application: its own icon kept in proportion and centred, else a tile
// with `initials` (or the name's own). `size` is in logical pixels. Looks the icon up
// (ActivityIconCache), which may ask the window system: never call it from a paint.
QPixmap appIcon(const ActivityApp& app, int size, qreal devicePixelRatio = 1.0,
                const std::optional<QString>& initials = std::nullopt);
// The same square for an icon already looked up. Without one, a tile in a hue derived from the
// application's `name`, the same for a name in every view, with `initials`, else the name's own
// (a plain grey glyph when there is no letter or digit to show).
QPixmap iconPixmap(const std::optional<QIcon>& icon, int size, qreal devicePixelRatio = 1.0, const QString& name = {},
                   const std::optional<QString>& initials = std::nullopt);

// What a tile writes for a name on its own: the initials of its first and last words ("GT" for
// GNOME Terminal), the first two letters of a one-word name ("Fi" for Firefox), one character of a
// wide script ("微" for 微信). Empty without a letter or digit.
QString placeholderInitials(const QString& name);
// The tiles' letters for names shown together, keyed by the names as given: each name's own,
// except where they would read alike, case aside; those names get their first letter and the one
// at which they part from the others ("Fr" and "Fl" for Firefox and Files, "微信" and "微博"),
// and never letters another name there shows. Names of the same words keep the same letters:
// nothing in them differs. The order of the names does not matter.
QHash<QString, QString> placeholderInitials(const QStringList& names);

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
