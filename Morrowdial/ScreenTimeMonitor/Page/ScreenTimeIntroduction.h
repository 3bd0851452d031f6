#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class ScreenTimeMonitor;

// The card content shown before recording was ever switched on: what the feature does, why this
// session could not count when it cannot, and one button that switches it on.
class ScreenTimeIntroduction : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeIntroduction(ScreenTimeMonitor& monitor, QWidget* parent = nullptr);
    QPushButton* enableButton() const { return m_enable; }
    QLabel* reasonLabel() const { return m_reason; }
    // The monitor's reason as a source text; hidden when there is none. While there is one, the
    // switch is not offered: it would record nothing.
    void setReason(const std::optional<QString>& reasonKey);

private:
    QLabel* m_reason = nullptr;
    QPushButton* m_enable = nullptr;
};
