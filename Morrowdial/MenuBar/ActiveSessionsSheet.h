#pragma once

#include "Core/AgentUsageSnapshot.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>

class AppearanceLabel;
class Clock;
class MonitorStore;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The rows of the active-sessions sheet at one moment.
namespace ActiveSessionsModel {

struct Row {
    QString id;
    QString agentName;
    QString symbol;
    // The raw session identifier, shortened in the middle when drawn.
    QString sessionLine;
    QString timeText;
    QString tokenText;
    friend bool operator==(const Row&, const Row&) = default;
};

struct Content {
    QList<Row> rows;
    // Only when no session is active at all; sessions of unknown agents give no row and no
    // empty state either.
    bool showsEmptyState = false;
    friend bool operator==(const Content&, const Content&) = default;
};

Content make(const AgentUsageSnapshot& agents, const QDateTime& now);

} // namespace ActiveSessionsModel

// One card of the list: the agent's symbol and name, the session, its age and its tokens.
class ActiveSessionRow : public QWidget {
    Q_OBJECT
public:
    explicit ActiveSessionRow(QWidget* parent = nullptr);
    void setRow(const ActiveSessionsModel::Row& row);
    const ActiveSessionsModel::Row& row() const { return m_row; }
    // The session line as drawn at the current width.
    QString shownSessionLine() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF sessionRect() const;
    qreal rightColumnWidth() const;

    ActiveSessionsModel::Row m_row;
};

// The sheet of agent sessions with log activity in the last five minutes, 390 by 370. It asks
// the store for one agent scan each time it comes on screen, redraws when the store publishes
// agent data and on its own timeline (every 15 seconds while shown), and closes with "完成".
class ActiveSessionsSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 390;
    static constexpr int sheetHeight = 370;

    ActiveSessionsSheet(MonitorStore& store, const Clock& clock,
                        std::chrono::milliseconds timelineInterval = std::chrono::seconds(15), QWidget* parent = nullptr);

    const ActiveSessionsModel::Content& content() const { return m_content; }
    QDateTime entryDate() const { return m_entryDate; }
    QList<ActiveSessionRow*> rows() const { return m_rows; }
    bool showsEmptyState() const;
    std::optional<QString> shownScanMessage() const;
    QPushButton* doneButton() const { return m_done; }
    bool timelineRuns() const { return m_timeline.isActive(); }

    // The timeline's step: a new entry at the present time.
    void advanceTimeline();

Q_SIGNALS:
    // "完成" was pressed.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildList();
    void showScanMessage();

    MonitorStore& m_store;
    const Clock& m_clock;
    QTimer m_timeline;
    QDateTime m_entryDate;
    ActiveSessionsModel::Content m_content;

    QPushButton* m_done;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QWidget* m_empty;
    QList<ActiveSessionRow*> m_rows;
    AppearanceLabel* m_scanMessage;
};

// A plain-text label whose colour follows the appearance.
class AppearanceLabel : public QWidget {
    Q_OBJECT
public:
    AppearanceLabel(const QString& text, const QFont& font, bool muted, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    bool m_muted;
};
