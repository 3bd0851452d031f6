#pragma once

#include "SectionView/CardContentView.h"
#include "SectionView/CardModels.h"

#include "Core/DashboardCardConfig.h"
#include "Core/SystemSnapshot.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class CardFlashRing;
class EasedValue;
class FittedLabel;
class MemoryCleanupSweep;
class Spinner;
class StatusDot;
class QVariantAnimation;

// The memory card's clean-up button: a broom, a spinner while cleaning, a checkmark after.
class CleanupButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CleanupButton(QWidget* parent = nullptr);
    // `animate`: the checkmark and the broom cross-fade over 0.2 s instead of switching.
    void setLook(bool isCleaning, bool completed, bool animate = false);
    bool showsCheckmark() const { return !m_cleaning && m_completed; }
    // How strongly the checkmark is drawn, 0 to 1; the broom takes the rest.
    qreal checkmarkOpacity() const;
    EasedValue* fade() const { return m_checkmark; }
    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_cleaning = false;
    bool m_completed = false;
    Spinner* m_spinner;
    EasedValue* m_checkmark;
};

// The gear of the Wi-Fi and audio cards that opens the desktop's own settings.
class SettingsPaneButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsPaneButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One card of a card layout: the rounded surface with its corner glow, the header (symbol tile,
// title, subtitle, and a status dot, the clean-up button or the settings gear), the content of its
// kind and a line for a failed open. It is built once and handed new values in place.
class MonitorComponentCard : public QWidget {
    Q_OBJECT
public:
    // `content` is the view under the header; none builds the system content of the kind (an
    // empty view for the kinds that have none here). The card takes ownership.
    MonitorComponentCard(const DashboardCardConfig& config, bool compact, CardContentView* content = nullptr,
                         QWidget* parent = nullptr);
    ~MonitorComponentCard() override;

    // A new size (or enabled flag) for the same kind; the content is told in place.
    void setConfig(const DashboardCardConfig& config);
    const DashboardCardConfig& config() const { return m_config; }
    bool isCompact() const { return m_compact; }
    MonitorComponentKind kind() const { return m_config.kind; }
    CardContentView* content() const { return m_content; }

    void showSystem(const SystemSnapshot& system);
    void showHistories(const MonitorHistories& histories);
    void setPrimaryLimitUsed(std::optional<double> fraction);
    // The store's clean-up state: a clean-up running and the last result text.
    void setCleanupState(bool isCleaning, const std::optional<QString>& message);
    // What the clean-up button calls.
    void setCleanMemoryHandler(std::function<void()> handler);

    QColor statusColor() const;
    double primaryProgress() const;
    std::optional<QString> actionError() const { return m_actionError; }
    bool cleanupCompleted() const { return m_cleanupCompleted; }
    qreal cleanupFlash() const { return m_flash; }
    // The widget the flash ring is drawn in, beside the card in its parent; none before a flash.
    QWidget* flashRing() const;
    bool showsSubtitle() const;
    QRectF surfaceRect() const { return QRectF(rect()); }
    CleanupButton* cleanupButton() const { return m_cleanupButton; }
    SettingsPaneButton* settingsButton() const { return m_settingsButton; }
    MemoryCleanupSweep* sweep() const { return m_sweep; }

    // The tap on the card: opens what the kind opens and keeps the failure text.
    void performTap();

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyMode();
    void setActionError(std::optional<QString> error);
    void runCompletion();
    void applyCleanupLook(bool animate = false);
    void showFlash();
    void updateStatus();
    void openSettingsPane();

    DashboardCardConfig m_config;
    bool m_compact;
    CardContentView* m_content = nullptr;
    SystemSnapshot m_system;
    std::optional<double> m_primaryLimitUsed;
    bool m_isCleaning = false;
    std::optional<QString> m_cleanupMessage;
    bool m_cleanupCompleted = false;
    qreal m_flash = 0;
    std::optional<QString> m_actionError;
    std::function<void()> m_cleanMemory;
    bool m_pressed = false;

    QWidget* m_symbolTile;
    FittedLabel* m_title;
    FittedLabel* m_subtitle;
    StatusDot* m_dot = nullptr;
    CleanupButton* m_cleanupButton = nullptr;
    SettingsPaneButton* m_settingsButton = nullptr;
    FittedLabel* m_errorLine;
    MemoryCleanupSweep* m_sweep = nullptr;
    QVariantAnimation* m_flashAnimation;
    QPointer<CardFlashRing> m_flashRing;
    QTimer m_completedTimer;
    class QVBoxLayout* m_stack;
    class QHBoxLayout* m_header;
};
