#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// The short texts the views show for percentages, token counts and relative times.
namespace MetricFormatter {

// Plain below 1,000, then "%.1fK", then "%.1fM"; always with a point as decimal separator.
QString tokens(std::int64_t count);

// Whole percent, halves away from zero, clamped to 0…100: 0.125 gives "13%". A value that is
// not a finite number counts as 0.
QString percent(double fraction);

// "刚刚" within 4 seconds, else "<n> <unit>" placed into "%@前" (past) or "%@后" (future).
// An invalid date, or one before year 2 (the platform's distant past), means never: "—".
QString relative(const QDateTime& date, const QDateTime& now);

} // namespace MetricFormatter
