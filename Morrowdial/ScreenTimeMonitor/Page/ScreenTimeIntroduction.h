#pragma once

#include <QWidget>

class QPushButton;
class ScreenTimeMonitor;

// The card content shown before recording was ever switched on: what the feature does and one
// button that switches it on.
class ScreenTimeIntroduction : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeIntroduction(ScreenTimeMonitor& monitor, QWidget* parent = nullptr);
    QPushButton* enableButton() const { return m_enable; }

private:
    QPushButton* m_enable = nullptr;
};
