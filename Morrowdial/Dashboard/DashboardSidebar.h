#pragma once

#include "Dashboard/DashboardDestination.h"
#include "Dashboard/DashboardHighlight.h"

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class DashboardState;
class QAbstractButton;
class QLabel;
class QPushButton;

// The dashboard's sidebar: the five pages as rows and the footer (privacy line, status line,
// help button, refresh and settings). It reads the selection and the tour from the state and
// writes clicks back to it; it keeps nothing of its own but the pulse's clock.
class DashboardSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 190;
    static constexpr int idealColumnWidth = 216;
    static constexpr int maximumColumnWidth = 250;

    explicit DashboardSidebar(DashboardState& state, QWidget* parent = nullptr);

    QRect rowRect(DashboardDestination destination) const;
    // The row of a page: a button that Tab reaches and Space or Enter presses.
    QAbstractButton* rowButton(DashboardDestination destination) const;
    QAbstractButton* helpButton() const { return m_help; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* settingsButton() const { return m_settings; }
    DashboardHighlight highlight() const { return m_highlight; }
    // Whether the tour's highlight is being animated: only while the step rings a row or the
    // settings button, each frame repainting the ring's own area.
    bool isPulsing() const { return m_pulseTimer.isActive(); }
    // Where the ring of the step showing is drawn, its glow and swing included; empty when the
    // step rings nothing.
    QRect pulseArea() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updatePulse();
    void applyColors();
    void followSelection();

    DashboardState& m_state;
    QList<QAbstractButton*> m_rows;
    QAbstractButton* m_help = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_settings = nullptr;
    QWidget* m_rings = nullptr;
    QLabel* m_privacyIcon = nullptr;
    QWidget* m_divider = nullptr;
    QList<QWidget*> m_mutedTexts;
    DashboardHighlight m_highlight;
    QTimer m_pulseTimer;
    QElapsedTimer m_pulseClock;
};
