#pragma once

#include "Core/AgentUsageSnapshot.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

// What the popover's two summary tiles show: Codex's rate-limit use and the count of agent
// sessions active in the last five minutes. Pure functions of the agent snapshot, the switches
// and two dates: the timeline entry's date (rows and count) and the time of computing (the
// Codex status line).
namespace PopoverSummaryTiles {

// One Codex rate window: its title is a lookup key.
struct CodexQuotaWindow {
    QString title;
    double used = 0;
    QDateTime resetAt; // invalid: no reset time known
    friend bool operator==(const CodexQuotaWindow&, const CodexQuotaWindow&) = default;
};

// The five-hour window first, then the weekly one; a fraction that is absent, not a number or
// infinite leaves its window out.
QList<CodexQuotaWindow> codexQuotaWindows(const AgentUsageSnapshot& agents);

// "—" once the window's reset time is at or before `entryDate`, else its whole percentage.
QString windowValue(const CodexQuotaWindow& window, const QDateTime& entryDate);

// The value size: 27 for a single window, 19 when two share the tile.
int windowValuePixelSize(int windowCount);

// What the Codex status line depends on besides the windows.
struct CodexState {
    bool tokenMonitoringEnabled = true;
    bool codexMonitoringEnabled = true;
    bool codexFolderConnected = false;
};

// The lookup key of the Codex tile's status line; the first rule that holds decides.
QString codexQuotaDetailKey(const CodexState& state, const QList<CodexQuotaWindow>& windows, const QDateTime& now);

// The number of sessions active at `entryDate`, as a decimal integer.
QString activeTaskCount(const AgentUsageSnapshot& agents, const QDateTime& entryDate);

// One row of the Codex tile: the looked-up window title and its value.
struct QuotaRow {
    QString label;
    QString value;
    friend bool operator==(const QuotaRow&, const QuotaRow&) = default;
};

// Everything one tile draws, already looked up.
struct Tile {
    QString title;
    QString detail;
    QString symbol;
    QColor tint;
    // Rows of label and value; when empty, `single` is the content.
    QList<QuotaRow> rows;
    QString single;
    int valuePixelSize = 27;
};

Tile codexTile(const AgentUsageSnapshot& agents, const CodexState& state, const QDateTime& entryDate, const QDateTime& now);
Tile activeTasksTile(const AgentUsageSnapshot& agents, const QDateTime& entryDate);

} // namespace PopoverSummaryTiles

// One summary tile drawn as a button: a heading with its symbol and chevron, the figures and a
// detail line of at most two lines, on a faint wash of the tile's tint. It dims and shrinks a
// little while held down.
class PopoverSummaryTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit PopoverSummaryTile(QWidget* parent = nullptr);

    void setTile(const PopoverSummaryTiles::Tile& tile);
    const PopoverSummaryTiles::Tile& tile() const { return m_tile; }

    // The heading line (symbol, title and chevron), in the tile's coordinates.
    QRectF headingRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Only the rounded tile takes the click, not the corners outside it.
    bool hitButton(const QPoint& pos) const override;

private:
    // The detail text's height at the tile's inner width, at most two lines.
    int detailHeight(int innerWidth) const;
    int contentHeight() const;
    // The height the parts need, before the tile's minimum.
    int naturalHeight(int width) const;

    PopoverSummaryTiles::Tile m_tile;
};
