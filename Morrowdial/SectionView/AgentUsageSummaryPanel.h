#pragma once

#include "Core/AgentUsageRange.h"
#include "Core/AgentUsageSnapshot.h"
#include "Core/Clock.h"
#include "SectionView/AgentCardModels.h"

#include <QWidget>

#include <optional>

class AgentUsageTrendChart;
class CrossFade;
class FittedLabel;
class LabelValueColumn;
class LimitRow;
class QButtonGroup;
class QFrame;
class QLabel;
class QToolButton;
class Spinner;
class SymbolTextLabel;

// The summary card at the top of the agent usage page: range picker and scan status, totals
// with the four metric cells, the trend with its peak and, when known, the Codex quotas. The
// selected range lives with the page: choosing a segment only reports it.
class AgentUsageSummaryPanel : public QWidget {
    Q_OBJECT
public:
    explicit AgentUsageSummaryPanel(const Clock& clock = Clock::system(), QWidget* parent = nullptr);

    void setData(const AgentUsageSnapshot& agents, AgentUsageRange range, bool isRefreshing);

    const AgentUsageSummaryModel& model() const { return m_model; }
    AgentUsageRange range() const { return m_range; }
    bool showsWideTotals() const;
    bool showsQuota() const;
    bool showsWideQuota() const;
    bool showsSpinner() const;
    QString updatedText() const;
    AgentUsageTrendChart* chart() const { return m_chart; }
    QToolButton* rangeButton(AgentUsageRange range) const;
    // Where the card is drawn; the rest of the widget is room for its shadow, which the page
    // gives it around its cell (ShadowBleed), so that the card lines up with its neighbours.
    QRectF surfaceRect() const;
    static QMargins shadowBleed();
    // The 0.2 s cross-fade that a change of range runs over the whole card.
    CrossFade* rangeFade() const { return m_rangeFade; }

Q_SIGNALS:
    void rangeChosen(AgentUsageRange range);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One set of widgets for the totals and one for the quotas; each is laid out in a row when
    // the card is wide and in a column when it is narrow.
    struct Totals {
        QWidget* container = nullptr;
        QWidget* block = nullptr;
        QLabel* rangeLine = nullptr;
        QLabel* total = nullptr;
        QLabel* sessions = nullptr;
        QFrame* line = nullptr;
        QList<LabelValueColumn*> cells;
        // 0 for the wide row, else the narrow grid's columns; -1 before the first arrangement.
        int arrangement = -1;
    };
    struct Quota {
        QWidget* container = nullptr;
        SymbolTextLabel* label = nullptr;
        QList<LimitRow*> rows;
        std::optional<bool> wide;
    };

    void build();
    void buildTotals();
    void buildQuota();
    void arrangeTotals(bool wide, int columns);
    void arrangeQuota(bool wide);
    void render();
    void chooseArrangements();
    void applyAppearance();

    const Clock& m_clock;
    AgentUsageSnapshot m_agents;
    AgentUsageRange m_range = AgentUsageRange::today;
    bool m_isRefreshing = false;
    AgentUsageSummaryModel m_model;

    QButtonGroup* m_rangeGroup = nullptr;
    QList<QToolButton*> m_rangeButtons;
    Spinner* m_spinner = nullptr;
    QLabel* m_updated = nullptr;
    Totals m_totals;
    QLabel* m_trendTitle = nullptr;
    QLabel* m_granularity = nullptr;
    QLabel* m_peak = nullptr;
    AgentUsageTrendChart* m_chart = nullptr;
    QWidget* m_quotaDivider = nullptr;
    Quota m_quota;
    QList<QLabel*> m_mutedLabels;
    CrossFade* m_rangeFade = nullptr;
};
