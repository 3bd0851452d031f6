#pragma once

#include "Core/AgentProviderUsage.h"
#include "Core/AgentUsageRange.h"
#include "Core/AgentUsageSnapshot.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One rate limit: its title, used share and reset time, as the limits card and the summary
// panel show it.
struct LimitRowModel {
    QString title;      // looked up
    QString percent;    // "—" without a value
    QString resetText;  // empty without a reset time
    double fill = 0;    // share of the bar: 0 without a value or at or below 0, 1 above 1

    static LimitRowModel make(const QString& titleKey, std::optional<double> value, const QDateTime& resetAt, const QDateTime& now);
    static double fillFraction(std::optional<double> value);
};

// The Codex 5-hour and weekly rows of a snapshot, each only when its share is known.
QList<LimitRowModel> codexLimitRows(const AgentUsageSnapshot& agents, const QDateTime& now);

struct AgentTokensCardModel {
    QString today;
    QString week;
    QString currentSession;
    qreal figureSize = 32;

    static AgentTokensCardModel make(const AgentUsageSnapshot& agents, bool compact);
};

// What the summary panel shows for one range.
struct AgentUsageSummaryModel {
    enum class ScanStatus { none, refreshing, updated };
    struct Cell {
        QString labelKey;
        QString value;
    };

    ScanStatus scanStatus = ScanStatus::none;
    QString updatedText;
    QString rangeLine;
    QString total;
    QString sessions;
    QList<Cell> cells;
    QString granularity;
    QString peak;
    QList<LimitRowModel> quotaRows; // empty: no quota section

    static AgentUsageSummaryModel make(const AgentUsageSnapshot& agents, AgentUsageRange range, bool isRefreshing,
                                       const QDateTime& now);
    // Minimum widths the two responsive sections need for their wide arrangement.
    static int wideTotalsWidth();
    static int wideQuotaWidth(qsizetype rows);
    // Cells per row of the narrow totals grid: as many of at least 105 wide as fit, at least one.
    static int narrowColumns(int width);
};

// One agent's card on the agent usage page.
struct ProviderUsageCardModel {
    struct Figure {
        QString labelKey;
        QString value;
    };
    struct Footnote {
        QString text;
        bool warning = false;
    };

    // Position of the agent in the catalogue, or none for an identifier no agent has.
    std::optional<int> catalogPosition;
    QString activity;
    bool withheld = false;
    QString total;
    QString sessions;
    QList<Figure> figures;
    QList<Footnote> footnotes;

    static ProviderUsageCardModel make(const AgentProviderUsage& provider, AgentUsageRange range, bool isEnabled,
                                       bool isConnected, const QDateTime& now);
};
