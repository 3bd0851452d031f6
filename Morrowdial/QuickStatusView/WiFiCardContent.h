#pragma once

#include "QuickStatus/QuickStatusSnapshot.h"
#include "QuickStatusView/WiFiCardModel.h"
#include "SectionView/CardContentView.h"

#include <QTimer>

#include <optional>

class FittedLabel;
class QLabel;
class QToolButton;
class QuickStatusMonitor;
class SymbolTextLabel;

// The content of a Wi-Fi card: connection, IP address with a copy button, traffic and, on a
// large card on Wi-Fi, signal and link rate. Built once and handed new values in place, so the
// copied-address tick survives refreshes.
class WiFiCardContent : public CardContentView {
    Q_OBJECT
public:
    // Follows the monitor's snapshot; coming on screen configures and refreshes it.
    WiFiCardContent(QuickStatusMonitor& monitor, bool small, QWidget* parent = nullptr);
    // Without a monitor: the quick status arrives through setQuickStatus().
    explicit WiFiCardContent(bool small, QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void showSystem(const SystemSnapshot& system) override;
    void setQuickStatus(const QuickStatusSnapshot& status);
    // The sampled network texts, shown unchanged.
    void setNetwork(const QString& networkIP, const QString& uploadSpeed, const QString& downloadSpeed);

    const WiFiCardModel& model() const { return m_model; }
    const std::optional<QString>& copiedIP() const { return m_copiedIP; }
    QToolButton* copyButton() const { return m_copy; }

    // Clears the copied mark this long after a successful copy.
    static constexpr int copiedResetMilliseconds = 1500;

Q_SIGNALS:
    void cameOnScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void copyAddress();
    void render();
    void applyAppearance();

    QuickStatusMonitor* m_monitor = nullptr;
    bool m_small = false;
    QuickStatusSnapshot m_status;
    QString m_networkIP = QStringLiteral("—");
    QString m_upload;
    QString m_download;
    std::optional<QString> m_copiedIP;
    QTimer m_copiedReset;
    WiFiCardModel m_model;

    SymbolTextLabel* m_connection = nullptr;
    FittedLabel* m_address = nullptr;
    QToolButton* m_copy = nullptr;
    SymbolTextLabel* m_uploadLabel = nullptr;
    SymbolTextLabel* m_downloadLabel = nullptr;
    QWidget* m_signalRow = nullptr;
    QLabel* m_signal = nullptr;
    QLabel* m_rate = nullptr;
};
