#pragma once

#include "QuickStatus/QuickStatusSnapshot.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The drag state of the audio card's two sliders: a drag shows a draft and commits it once,
// at release. Pure state, driven by the slider's press, move and release.
class AudioSliderDrafts {
public:
    struct BalanceCommit {
        double balance = 0.5;
        std::uint32_t deviceID = 0;
        friend bool operator==(const BalanceCommit&, const BalanceCommit&) = default;
    };

    bool editingVolume() const { return m_editingVolume; }
    double draftVolume() const { return m_draftVolume; }
    bool editingBalance() const { return m_editingBalance; }
    double draftBalance() const { return m_draftBalance; }
    std::optional<std::uint32_t> balanceDevice() const { return m_balanceDevice; }

    void volumePressed(std::optional<double> volume);
    void volumeMoved(double value);
    // The value to send, once.
    double volumeReleased();

    void balancePressed(std::optional<double> balance, std::optional<std::uint32_t> currentOutput);
    void balanceMoved(double value, std::optional<std::uint32_t> currentOutput);
    // What to send, if anything: nothing once the device the drag began on is gone.
    std::optional<BalanceCommit> balanceReleased();

    // The current output's id changed (to or from none as well).
    void outputChanged();

    // Values within this distance of the centre snap to it.
    static constexpr double balanceSnap = 0.025;

private:
    bool m_editingVolume = false;
    double m_draftVolume = 0;
    double m_draftBalance = 0.5;
    bool m_editingBalance = false;
    std::optional<std::uint32_t> m_balanceDevice;
};

// What the audio card shows for the monitor's state and the drafts.
struct AudioCardModel {
    struct MenuEntry {
        std::uint32_t id = 0;
        QString symbol;
        QString name;
        bool current = false;
    };

    qreal spacing = 7;
    qreal menuFontSize = 10;
    QString outputSymbol;
    QString outputName;
    QList<MenuEntry> entries;
    bool menuEnabled = false;

    QString muteSymbol;
    QString muteAccessibleName;
    bool muteEnabled = false;

    double volumeShown = 0;
    bool volumeEnabled = false;
    QString percentText;

    double balanceShown = 0.5;
    bool balanceEnabled = false;
    QString balanceTooltip;
    QString rightLabel;

    std::optional<QString> hardwareNote;
    std::optional<QString> error;

    static AudioCardModel make(const QuickStatusSnapshot& status, const std::optional<QString>& error, bool isChanging,
                               const AudioSliderDrafts& drafts, bool small);
    // "—" without a volume, else the whole percent of the shown value, fraction dropped.
    static QString percent(std::optional<double> volume, double shown);
};
