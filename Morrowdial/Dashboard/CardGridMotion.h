#pragma once

#include "Core/DashboardCardConfig.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class ComponentGrid;
class EasedValue;
class MonitorComponentCard;

// Animates the cards that a layout change takes out of a card grid or puts into it: a leaving
// card fades and shrinks slightly about its centre, an entering card grows to full size as it
// fades in. It draws pictures of those cards over the grid while the real cards already stand
// where the change put them; the entering cards are hidden underneath until the motion ends.
// Cards that stay are untouched. With reduce motion on, or the grid not shown, a change lands
// at once. Nothing ticks while no card moves.
class CardGridMotion : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 240;
    // The scale a card leaves at and enters from.
    static constexpr qreal edgeScale = 0.96;

    explicit CardGridMotion(ComponentGrid* grid);

    // Runs `apply`, which changes the grid's layout, and animates the cards it took out or put in.
    void change(const std::function<void()>& apply);
    // Ends a running motion at once: the entering cards show, the pictures go.
    void finish();
    bool isRunning() const;

    // 0 when the change starts, 1 when it has ended.
    EasedValue* progress() const { return m_progress; }
    QList<MonitorComponentKind> leaving() const;
    QList<MonitorComponentKind> entering() const;
    // How a leaving or entering card is drawn at `progress`.
    static qreal leavingOpacity(qreal progress) { return 1 - progress; }
    static qreal leavingScale(qreal progress) { return 1 - (1 - edgeScale) * progress; }
    static qreal enteringOpacity(qreal progress) { return progress; }
    static qreal enteringScale(qreal progress) { return edgeScale + (1 - edgeScale) * progress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Picture {
        MonitorComponentKind kind;
        QRect geometry;
        QPixmap pixmap;
        QPointer<MonitorComponentCard> card; // entering cards only
    };

    ComponentGrid* m_grid;
    EasedValue* m_progress;
    QList<Picture> m_leaving;
    QList<Picture> m_entering;
};
