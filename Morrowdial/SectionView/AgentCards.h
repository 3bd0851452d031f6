#pragma once

#include "Core/AgentUsageSnapshot.h"
#include "Core/Clock.h"
#include "SectionView/AgentCardModels.h"
#include "SectionView/CardContentView.h"

#include <QWidget>

class EasedValue;
class FittedLabel;
class MetricPair;
class QGridLayout;
class QVBoxLayout;
class Spinner;
class UnavailableMetric;

// One rate limit: title, used share and reset time over a capsule bar that fills with the share.
class LimitRow : public QWidget {
    Q_OBJECT
public:
    explicit LimitRow(QWidget* parent = nullptr);

    void setRow(const LimitRowModel& row);
    // Whether a new share eases the fill over 0.22 s (the limits card) or lands at once.
    void setAnimatesFill(bool animates) { m_animatesFill = animates; }
    EasedValue* fillEasing() const { return m_fill; }
    const LimitRowModel& row() const { return m_row; }
    // The bar's track and fill, in widget coordinates.
    QRectF trackRect() const;
    QRectF fillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LimitRowModel m_row;
    bool m_animatesFill = false;
    EasedValue* m_fill;
};

// Today's token total as a large figure, with this week and the current session.
class AgentTokensCardContent : public CardContentView {
    Q_OBJECT
public:
    explicit AgentTokensCardContent(QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void showAgents(const AgentUsageSnapshot& agents, bool isRefreshing);

    const AgentTokensCardModel& model() const { return m_model; }
    bool showsSpinner() const;

private:
    void arrange();
    void applyAppearance();

    bool m_compact = false;
    bool m_small = false;
    bool m_arranged = false;
    AgentTokensCardModel m_model;
    QGridLayout* m_grid = nullptr;
    FittedLabel* m_figure = nullptr;
    FittedLabel* m_label = nullptr;
    Spinner* m_spinner = nullptr;
    MetricPair* m_pair = nullptr;
};

// The Codex 5-hour and weekly limits, or a placeholder while neither is known.
class AgentLimitsCardContent : public CardContentView {
    Q_OBJECT
public:
    explicit AgentLimitsCardContent(const Clock& clock = Clock::system(), QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void showAgents(const AgentUsageSnapshot& agents);

    bool showsPlaceholder() const;
    QList<LimitRow*> visibleRows() const;

private:
    const Clock& m_clock;
    QVBoxLayout* m_column = nullptr;
    UnavailableMetric* m_placeholder = nullptr;
    LimitRow* m_rows[2] = {nullptr, nullptr};
};
