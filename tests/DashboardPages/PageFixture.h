#pragma once

#include "Store/StoreHarness.h"

#include "Store/AgentScanner.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLayout>
#include <QString>

#include <cstdint>
#include <cstdlib>

// A scanner whose every scan reports the same number of tokens for today.
class FixedTokensScanner final : public AgentScanner {
public:
    explicit FixedTokensScanner(std::int64_t tokens) : m_tokens(tokens) {}

    AgentUsageSnapshot collect(const QList<AgentLogSource>&, const QDateTime& now) override
    {
        AgentUsageSnapshot result = AgentUsageSnapshot::empty();
        result.todayMetrics.totalTokens = m_tokens;
        result.weekMetrics.totalTokens = 7 * m_tokens;
        result.lastUpdated = now;
        result.scanStatus = AgentScanStatus::noLogs();
        return result;
    }
    void clearCaches() override {}

private:
    std::int64_t m_tokens;
};

// Lets posted work and deferred deletions run.
inline void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline bool nearColor(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}


