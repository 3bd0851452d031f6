#pragma once

#include "SectionView/CardContentView.h"

#include "Core/MonitorComponentKind.h"

#include <QFont>

class FittedLabel;
class HistorySparkline;
class MetricPair;
class ProgressRing;
class SmallMetric;
class UnavailableMetric;
class QBoxLayout;
class QSpacerItem;

// The content of a CPU, memory or disk card: a ring, two metrics and, on a large CPU or memory
// card with a history, a sparkline.
class RingCardContent : public CardContentView {
    Q_OBJECT
public:
    explicit RingCardContent(MonitorComponentKind kind, QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void showSystem(const SystemSnapshot& system) override;
    void showHistories(const MonitorHistories& histories) override;
    void setCleanupLook(bool isCleaning, bool completed) override;

    ProgressRing* ring() const { return m_ring; }
    SmallMetric* firstMetric() const { return m_first; }
    SmallMetric* secondMetric() const { return m_second; }
    HistorySparkline* sparkline() const { return m_sparkline; }

private:
    void updateSparkline();

    MonitorComponentKind m_kind;
    bool m_small = true;
    QList<double> m_history;
    QBoxLayout* m_row;
    ProgressRing* m_ring;
    SmallMetric* m_first;
    SmallMetric* m_second;
    HistorySparkline* m_sparkline;
};

// The battery card: with a level, a mint ring, three metrics and on a large card the capacity
// line; without one, the placeholder.
class BatteryCardContent : public CardContentView {
    Q_OBJECT
public:
    explicit BatteryCardContent(QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void showSystem(const SystemSnapshot& system) override;

    ProgressRing* ring() const { return m_ring; }
    UnavailableMetric* placeholder() const { return m_placeholder; }
    FittedLabel* capacityLine() const { return m_capacity; }
    bool showsPlaceholder() const;

private:
    void refresh();

    bool m_small = true;
    SystemSnapshot m_system;
    QWidget* m_levelView;
    QBoxLayout* m_column;
    QBoxLayout* m_row;
    ProgressRing* m_ring;
    SmallMetric* m_time;
    SmallMetric* m_cycles;
    SmallMetric* m_state;
    FittedLabel* m_capacity;
    UnavailableMetric* m_placeholder;
};

// The network card: download and upload, then (but on a small popover card) the history and the
// address.
class NetworkCardContent : public CardContentView {
    Q_OBJECT
public:
    explicit NetworkCardContent(QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void showSystem(const SystemSnapshot& system) override;
    void showHistories(const MonitorHistories& histories) override;

    MetricPair* speeds() const { return m_speeds; }
    HistorySparkline* sparkline() const { return m_sparkline; }
    FittedLabel* address() const { return m_address; }

private:
    MetricPair* m_speeds;
    HistorySparkline* m_sparkline;
    FittedLabel* m_address;
};

// The fan card: the speed figure with its unit, then thermal state and temperature.
class FanCardContent : public CardContentView {
    Q_OBJECT
public:
    explicit FanCardContent(QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void showSystem(const SystemSnapshot& system) override;

    FittedLabel* figure() const { return m_figure; }
    FittedLabel* unit() const { return m_unit; }
    MetricPair* thermal() const { return m_thermal; }

private:
    void alignBaselines();

    FittedLabel* m_figure;
    FittedLabel* m_unit;
    MetricPair* m_thermal;
    QFont m_figureFont;
    QFont m_unitFont;
    // Under the text whose face reaches less far below the baseline.
    QSpacerItem* m_figureLift = nullptr;
    QSpacerItem* m_unitLift = nullptr;
};

// The content of a system kind; none for the agent, Wi-Fi and audio kinds, whose contents live
// with their own views.
CardContentView* makeSystemCardContent(MonitorComponentKind kind, QWidget* parent = nullptr);
