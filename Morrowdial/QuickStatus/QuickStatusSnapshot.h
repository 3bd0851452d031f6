#pragma once

#include "QuickStatus/QuickAudioDevice.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One reading of the quick status: how the computer is connected, the Wi-Fi radio and the audio
// output. A plain value, built on the quick-status thread and handed to the main thread by copy.
struct QuickStatusSnapshot {
    enum class Connection { checking, wifi, ethernet, other, offline };

    Connection connection = Connection::checking;
    // None without a Wi-Fi interface.
    std::optional<bool> wifiPowered;
    // dBm; only a negative reading counts.
    std::optional<int> wifiRSSI;
    // Mbit/s; only a reading above 0 counts.
    std::optional<double> wifiRate;
    std::optional<QuickAudioDevice> output;
    QList<QuickAudioDevice> outputs;
    // 0 to 1.
    std::optional<double> volume;
    // 0 = full left, 0.5 = centre, 1 = full right.
    std::optional<double> balance;
    bool canSetBalance = false;
    std::optional<bool> muted;
    bool canSetVolume = false;
    bool canSetMute = false;

    QString networkSymbol() const;
    QString networkTitle() const;

    friend bool operator==(const QuickStatusSnapshot&, const QuickStatusSnapshot&) = default;
};

// The raw value of a connection kind: its case name.
QString connectionRawValue(QuickStatusSnapshot::Connection connection);
std::optional<QuickStatusSnapshot::Connection> connectionFromRawValue(const QString& raw);

Q_DECLARE_METATYPE(QuickStatusSnapshot)
