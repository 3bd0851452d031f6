#pragma once

#include "Core/AgentProviderUsage.h"
#include "Core/AgentUsageRange.h"
#include "Core/Clock.h"
#include "SectionView/AgentCardModels.h"

#include <QWidget>

class FittedLabel;
class QLabel;

// One agent's usage for one range on the agent usage page: symbol, name and status line, the
// total and sessions, four figures and the agent's footnotes. Handed new values in place.
class ProviderUsageCard : public QWidget {
    Q_OBJECT
public:
    explicit ProviderUsageCard(const Clock& clock = Clock::system(), QWidget* parent = nullptr);

    void setData(const AgentProviderUsage& provider, AgentUsageRange range = AgentUsageRange::today, bool isEnabled = true,
                 bool isConnected = true);

    const ProviderUsageCardModel& model() const { return m_model; }
    QColor tint() const;
    // The footnotes shown, in order.
    QList<QLabel*> footnoteLabels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void render();
    void applyAppearance();

    const Clock& m_clock;
    AgentProviderUsage m_provider;
    AgentUsageRange m_range = AgentUsageRange::today;
    bool m_isEnabled = true;
    bool m_isConnected = true;
    ProviderUsageCardModel m_model;

    QWidget* m_symbolTile = nullptr;
    FittedLabel* m_name = nullptr;
    FittedLabel* m_activity = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_sessions = nullptr;
    QList<QLabel*> m_figureLabels;
    QList<FittedLabel*> m_figureValues;
    QList<QLabel*> m_footnotes;
};
