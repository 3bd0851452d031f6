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
#include <QFontMetricsF>
#include <QSet>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>
#include <map>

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

QPixmap appIcon(const ActivityApp& app, int size, qreal devicePixelRatio, const std::optional<QString>& initials)
{
    return iconPixmap(ActivityIconCache::image(app.id), size, devicePixelRatio, app.name, initials);
}

namespace {

// From U+2E80 on the scripts are wide (Han, kana, Hangul and their neighbours): one character of
// them fills a tile that two Latin letters share.
bool isWide(char32_t c)
{
    return c >= 0x2E80;
}

// The letters and digits of a name in order, each marked where it begins a word.
struct NameLetter {
    char32_t c;
    bool startsWord;
};

QList<NameLetter> lettersOf(const QString& name)
{
    QList<NameLetter> letters;
    bool inWord = false;
    for (const char32_t c : name.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            letters.append({c, !inWord});
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return letters;
}

QString textOf(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// The tile's letters: the name's first letter and the one at `second`, the second in capitals
// where it begins a word ("GT") and in small letters inside one ("Fi"); a wide first character
// stands with a wide second as it is written.
QString lettersAt(const QList<NameLetter>& letters, qsizetype second)
{
    const QString first = textOf(letters.first().c);
    if (isWide(letters.first().c))
        return first + textOf(letters.at(second).c);
    const QString next = textOf(letters.at(second).c);
    return first.toUpper() + (letters.at(second).startsWord ? next.toUpper() : next.toLower());
}

// What a tile writes for a name on its own: the initials of its first and last words ("GT" for
// GNOME Terminal), the first two letters of a one-word name ("Fi"), one character of a wide script
// ("微"). Empty without a letter or digit.
QString ownInitials(const QList<NameLetter>& letters)
{
    if (letters.isEmpty())
        return {};
    if (isWide(letters.first().c))
        return textOf(letters.first().c);
    if (letters.size() == 1)
        return textOf(letters.first().c).toUpper();
    qsizetype lastWord = 0;
    for (qsizetype i = 1; i < letters.size(); ++i)
        if (letters.at(i).startsWord)
            lastWord = i;
    if (lastWord > 0 && !isWide(letters.at(lastWord).c))
        return lettersAt(letters, lastWord);
    return lettersAt(letters, 1);
}

// A name's words, case aside: names alike in this are alike on their tiles.
QString foldedWords(const QList<NameLetter>& letters)
{
    QString words;
    for (const NameLetter& letter : letters) {
        if (letter.startsWord && !words.isEmpty())
            words += QLatin1Char(' ');
        words += textOf(letter.c);
    }
    return words.toCaseFolded();
}

bool sameLetter(char32_t a, char32_t b)
{
    return a == b || textOf(a).toCaseFolded() == textOf(b).toCaseFolded();
}

// The first position after the first letter at which two names' letters differ; the length of
// the shorter when one begins with the other.
qsizetype firstDifference(const QList<NameLetter>& a, const QList<NameLetter>& b)
{
    qsizetype i = 1;
    while (i < a.size() && i < b.size() && sameLetter(a.at(i).c, b.at(i).c))
        ++i;
    return i;
}

// The hue of a name's tile, the same in every view and every run: a fixed hash of the name, case
// aside, picks one of seven accents far enough apart on the colour wheel to tell apart as tints.
QColor placeholderHue(const QString& name)
{
    static const QColor hues[] = {OnePalette::blue(), OnePalette::coral(),     OnePalette::lavender(),
                                  OnePalette::mint(), OnePalette::yellow(),    QColor(0x2B, 0xB3, 0xC0),
                                  QColor(0xF0, 0x6B, 0xA8)};
    // FNV-1a over the UTF-16 code units, then mixed (MurmurHash3's finaliser): FNV's low bits
    // alone follow the last characters and gathered most names on a few hues.
    quint32 hash = 2166136261u;
    for (const QChar c : name.toCaseFolded()) {
        for (const quint32 byte : {quint32(c.unicode() & 0xFF), quint32(c.unicode() >> 8)}) {
            hash ^= byte;
            hash *= 16777619u;
        }
    }
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    hash ^= hash >> 16;
    return hues[hash % std::size(hues)];
}

// The stand-in for a missing icon: a rounded tile in a faint tint of the name's hue, with the
// name's letters in that hue's text shade, so that applications whose names start alike look
// apart. A filled tile, never an outline: a dashed outline in an accent read as a selection.
// Without a name, a grey tile with the generic application glyph.
QPixmap placeholderIcon(const QString& name, const QString& letters, int size, qreal ratio)
{
    QPixmap pixmap(int(std::lround(size * ratio)), int(std::lround(size * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = AppearanceManager::shared().current();
    const QRectF tile(0, 0, size, size);
    painter.setPen(Qt::NoPen);
    if (letters.isEmpty()) {
        const QColor muted = OnePalette::muted().resolve(appearance);
        QColor fill = muted;
        fill.setAlphaF(0.2f);
        painter.setBrush(fill);
        painter.drawRoundedRect(tile, size * 0.24, size * 0.24);
        SymbolIcon::paint(painter, tile.adjusted(size * 0.27, size * 0.27, -size * 0.27, -size * 0.27), QStringLiteral("app"), muted);
        return pixmap;
    }
    const QColor hue = placeholderHue(name);
    // The faint tint of the hue over a card, on which the hue's text shade keeps 4.5:1; opaque, so
    // that tiles overlapping in a stack do not show through each other.
    const QColor card = OnePalette::card().resolve(appearance);
    const auto mix = [&](int over, int under) { return int(std::lround(under + (over - under) * 0.12)); };
    painter.setBrush(QColor(mix(hue.red(), card.red()), mix(hue.green(), card.green()), mix(hue.blue(), card.blue())));
    painter.drawRoundedRect(tile, size * 0.24, size * 0.24);
    painter.setPen(OnePalette::textShade(hue).resolve(appearance));
    QFont font = UiFonts::sans(size * (letters.toUcs4().size() > 1 ? 0.42 : 0.5), QFont::DemiBold);
    // Two wide characters, which tell apart names that begin alike, are narrowed into the tile.
    const qreal room = size * 0.8;
    const qreal advance = QFontMetricsF(font).horizontalAdvance(letters);
    if (advance > room)
        font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * room / advance))));
    painter.setFont(font);
    painter.drawText(tile, Qt::AlignCenter, letters);
    return pixmap;
}

} // namespace

QString placeholderInitials(const QString& name)
{
    return ownInitials(lettersOf(name));
}

QHash<QString, QString> placeholderInitials(const QStringList& names)
{
    struct Entry {
        QList<NameLetter> letters;
        QString initials;
    };
    // Keyed and walked in the order of their words, so that the answer does not follow the order
    // the names come in.
    std::map<QString, Entry> entries;
    for (const QString& name : names) {
        const QList<NameLetter> letters = lettersOf(name);
        entries.try_emplace(foldedWords(letters), Entry{letters, ownInitials(letters)});
    }
    std::map<QString, QList<Entry*>> alike;
    for (auto& [words, entry] : entries)
        if (!entry.initials.isEmpty())
            alike[entry.initials.toCaseFolded()].append(&entry);

    QSet<QString> taken;
    for (const auto& [initials, group] : alike)
        if (group.size() == 1)
            taken.insert(initials);
    for (const auto& [initials, group] : alike) {
        if (group.size() == 1)
            continue;
        for (Entry* entry : group) {
            // The letter at which this name parts from the last of the others to part from it: with
            // Firefox and Files, "r" and "l".
            qsizetype parts = 1;
            for (const Entry* other : group)
                if (other != entry)
                    parts = std::max(parts, firstDifference(entry->letters, other->letters));
            QList<qsizetype> seconds;
            for (qsizetype i = parts; i < entry->letters.size(); ++i)
                seconds.append(i);
            for (qsizetype i = 1; i < std::min(parts, entry->letters.size()); ++i)
                seconds.append(i);
            for (const qsizetype second : std::as_const(seconds)) {
                const QString candidate = lettersAt(entry->letters, second);
                if (!taken.contains(candidate.toCaseFolded())) {
                    entry->initials = candidate;
                    break;
                }
            }
            // Without a free pair (the same letters over again) the name keeps its own.
            taken.insert(entry->initials.toCaseFolded());
        }
    }

    QHash<QString, QString> result;
    for (const QString& name : names)
        result.insert(name, entries.at(foldedWords(lettersOf(name))).initials);
    return result;
}

QPixmap iconPixmap(const std::optional<QIcon>& icon, int size, qreal devicePixelRatio, const QString& name,
                   const std::optional<QString>& initials)
{
    size = std::max(size, 1);
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    if (!icon || icon->isNull())
        return placeholderIcon(name, initials.value_or(placeholderInitials(name)), size, ratio);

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
