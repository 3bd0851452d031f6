#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

// Instants of screen time are seconds since 2001-01-01 00:00:00 UTC as doubles: the stored form
// of the archive, and finer than the millisecond of QDateTime (the merge tolerance is 1 ms).
using ActivityInstant = double;

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double kActivityEpochOffset = 978'307'200.0;

enum class ActivityStorageError { invalidData };

struct ActivityApp {
    QString id;
    QString name;

    friend bool operator==(const ActivityApp&, const ActivityApp&) = default;
};

size_t qHash(const ActivityApp& app, size_t seed = 0) noexcept;

struct ActivitySpan {
    ActivityInstant start = 0;
    ActivityInstant end = 0;
    ActivityApp app;

    double duration() const { return end - start; }
    ActivityInstant id() const { return start; }

    friend bool operator==(const ActivitySpan&, const ActivitySpan&) = default;
};

// Turns presence observations taken about once a second into spans of foreground use.
class ActivityRecorder {
public:
    struct Sample {
        ActivityInstant date = 0;
        double uptime = 0;
        double idle = 0;
        std::optional<ActivityApp> app;
        bool available = false;
    };

    // Seconds without input after which the frontmost application stops counting.
    static constexpr double idleLimit = 60;
    // The largest forward step of the monotonic clock between two samples that still counts.
    static constexpr double maximumGap = 5;

    const QList<ActivitySpan>& spans() const { return m_spans; }
    bool hasBoundary() const { return m_previous.has_value(); }

    void sample(const Sample& sample);
    // Replaces the spans after checking them; on failure nothing changes.
    std::optional<ActivityStorageError> restore(const QList<ActivitySpan>& spans);
    void prune(ActivityInstant cutoff);
    void resetBoundary() { m_previous.reset(); }
    void clear();
    // Cuts the stored spans at `instant`: drops what starts at or after it and ends the rest no
    // later than it. For a wall clock that was set back behind what is already recorded.
    void truncate(ActivityInstant instant);
    // Puts `earlier` (checked as restore() does; on failure nothing changes) in front of the spans
    // recorded so far, cut where the first of those starts as truncate() cuts. The chain of
    // samples goes on. For a record read while recording had already begun.
    std::optional<ActivityStorageError> restoreBefore(QList<ActivitySpan> earlier);
    // Files what was recorded for `from` since `since` under `to` instead, the previous sample's
    // application too, so the chain goes on under `to`. For an application whose identity became
    // known only after it was recorded.
    void relabel(ActivityInstant since, const ActivityApp& from, const ActivityApp& to);

    static std::optional<ActivityStorageError> check(const QList<ActivitySpan>& spans);

private:
    void append(ActivityInstant start, ActivityInstant end, const ActivityApp& app);

    QList<ActivitySpan> m_spans;
    std::optional<Sample> m_previous;
};
