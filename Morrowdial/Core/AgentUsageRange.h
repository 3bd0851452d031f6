#pragma once

#include <QString>

#include <array>
#include <optional>

// The three reporting periods the views switch between. The raw values are stored under
// "navigation.agentUsageRange", so they are a stored format.
enum class AgentUsageRange { today, week, month };

namespace AgentUsageRanges {

inline constexpr std::array<AgentUsageRange, 3> allCases{AgentUsageRange::today, AgentUsageRange::week,
                                                         AgentUsageRange::month};

QString rawValue(AgentUsageRange range);
// The raw value doubles as the identity.
inline QString id(AgentUsageRange range) { return rawValue(range); }
// Exact, case-sensitive match; anything else gives no value.
std::optional<AgentUsageRange> fromRawValue(const QString& rawValue);
// The title's Chinese source text ("今日", "本周", "本月"), and the title looked up.
QString sourceTitle(AgentUsageRange range);
QString title(AgentUsageRange range);

} // namespace AgentUsageRanges
