#include "SectionView/AgentUsageTrendChart.h"

#include "Core/AppLanguage.h"
#include "Core/L10n.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <algorithm>

namespace AgentUsageTrend {

QList<int> axisColumns(qsizetype bucketCount, AgentUsageRange range)
{
    const int every = range == AgentUsageRange::today ? 6 : range == AgentUsageRange::month ? 7 : 1;
    QList<int> columns;
    for (int i = 0; i < bucketCount; ++i)
        if (i % every == 0)
            columns.append(i);
    return columns;
}

QList<QDateTime> axisDates(const QList<AgentUsageBucket>& buckets, AgentUsageRange range)
{
    QList<QDateTime> dates;
    for (int column : axisColumns(buckets.size(), range))
        dates.append(buckets.at(column).start());
    return dates;
}

QString withoutYear(const QString& format)
{
    // Fields are runs of one pattern letter; everything else (separators, words, quoted text) is
    // a literal joining them.
    struct Piece {
        QString text;
        bool field = false;
        bool year = false;
    };
    QList<Piece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? format.size() : end + 1;
            if (pieces.isEmpty() || pieces.last().field)
                pieces.append(Piece{});
            pieces.last().text += format.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.append(Piece{format.mid(i, end - i), true, c == QLatin1Char('y')});
            i = end;
        } else {
            if (pieces.isEmpty() || pieces.last().field)
                pieces.append(Piece{});
            pieces.last().text += c;
            ++i;
        }
    }
    // The year goes with the literal that ties it to the rest: the one after a leading year
    // ("yyyy年M月d日"), else the one before it ("MMMM d, yyyy").
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!pieces.at(i).year)
            continue;
        const bool leading = std::none_of(pieces.cbegin(), pieces.cbegin() + i, [](const Piece& p) { return p.field; });
        const qsizetype literal = leading ? i + 1 : i - 1;
        if (literal >= 0 && literal < pieces.size() && !pieces.at(literal).field) {
            pieces.removeAt(std::max(i, literal));
            pieces.removeAt(std::min(i, literal));
        } else {
            pieces.removeAt(i);
        }
        i = -1;
    }
    QString result;
    for (const Piece& piece : pieces)
        result += piece.text;
    return result.trimmed();
}

QString axisLabel(const QDateTime& date, AgentUsageRange range, const QLocale& locale, const QTimeZone& timeZone)
{
    if (!date.isValid())
        return QString();
    const QDateTime local = date.toTimeZone(timeZone);
    switch (range) {
    case AgentUsageRange::today:
        return L10n::format(QStringLiteral("%d 时"), local.time().hour());
    case AgentUsageRange::week: {
        // The language's long date with the weekday, short names and no year: "Tue, Mar 10",
        // "3月10日周二".
        QString format = withoutYear(locale.dateFormat(QLocale::LongFormat));
        format.replace(QStringLiteral("dddd"), QStringLiteral("ddd")).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        return locale.toString(local.date(), format);
    }
    case AgentUsageRange::month:
        break;
    }
    // The language's numeric date without the year: "3/10", "10.03.".
    return locale.toString(local.date(), withoutYear(locale.dateFormat(QLocale::ShortFormat)));
}

bool isEmpty(const QList<AgentUsageBucket>& buckets)
{
    for (const AgentUsageBucket& bucket : buckets)
        if (bucket.metrics.totalTokens >= 1)
            return false;
    return true;
}

QString accessibleName(AgentUsageRange range)
{
    return L10n::format(QStringLiteral("%@ Agent Token 用量趋势"), AgentUsageRanges::title(range));
}

BarChartModel chartModel(const QList<AgentUsageBucket>& buckets, AgentUsageRange range, Appearance appearance,
                         const QLocale& locale, const QTimeZone& timeZone)
{
    BarChartModel model;
    for (const AgentUsageBucket& bucket : buckets)
        model.bars.append({double(bucket.metrics.totalTokens), OnePalette::lavender()});
    for (int column : axisColumns(buckets.size(), range))
        model.xLabels.append({column, axisLabel(buckets.at(column).start(), range, locale, timeZone)});
    model.emptyText = L10n::string(QStringLiteral("这个时间段还没有用量"));
    model.showEmptyText = isEmpty(buckets);
    model.barCornerRadius = 3;
    model.plotBackground = appearance == Appearance::Dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    model.plotBackground.setAlphaF(0.025);
    model.plotCornerRadius = 10;
    model.labelFont = UiFonts::sans(8);
    const QColor muted = OnePalette::muted().resolve(appearance);
    model.labelColor = muted;
    model.emptyFont = UiFonts::sans(10);
    model.emptyColor = muted;
    return model;
}

} // namespace AgentUsageTrend

AgentUsageTrendChart::AgentUsageTrendChart(QWidget* parent)
    : BarChart(parent)
{
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &AgentUsageTrendChart::rebuild);
    rebuild();
}

void AgentUsageTrendChart::setData(const QList<AgentUsageBucket>& buckets, AgentUsageRange range)
{
    m_buckets = buckets;
    m_range = range;
    rebuild();
}

void AgentUsageTrendChart::setTimeZone(const QTimeZone& timeZone)
{
    m_timeZone = timeZone;
    rebuild();
}

void AgentUsageTrendChart::rebuild()
{
    setModel(AgentUsageTrend::chartModel(m_buckets, m_range, AppearanceManager::shared().current(),
                                         AppLanguage::selected().locale(), m_timeZone));
    setAccessibleName(AgentUsageTrend::accessibleName(m_range));
}
