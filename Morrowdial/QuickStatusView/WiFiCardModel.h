#pragma once

#include "QuickStatus/QuickStatusSnapshot.h"

#include <QString>

#include <optional>

// Everything the Wi-Fi card shows, decided from the quick status, the sampled network texts and
// the address last copied. The texts of the samplers are shown unchanged.
struct WiFiCardModel {
    QString connectionSymbol;
    QString connectionTitle;
    qreal connectionFontSize = 13;

    QString address;
    bool canCopy = false;
    // The copied address is still the one shown.
    bool copied = false;
    QString copySymbol;
    QString copyTooltip;

    QString upload;
    QString download;

    bool showsSignal = false;
    QString signalText;
    QString rateText;

    static WiFiCardModel make(const QuickStatusSnapshot& status, const QString& networkIP, const QString& uploadSpeed,
                              const QString& downloadSpeed, bool small, const std::optional<QString>& copiedIP);

    // Only something that looks like an IPv4 or IPv6 address; placeholders such as "—" cannot be copied.
    static bool isCopyableAddress(const QString& text);
    static QString signalLine(std::optional<int> rssi);
    static QString rateLine(std::optional<double> megabitsPerSecond);
};
