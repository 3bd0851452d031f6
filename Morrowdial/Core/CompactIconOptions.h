#pragma once

#include "Core/SettingsKeys.h"

#include <QString>
#include <QStringList>

class UserDefaults;

// The user's options for the drawn tray icon. Each field is its own setting (key beside it);
// values are stored as given and bounded only where they are drawn.
struct CompactIconOptions {
    // "settings.menuBar.color": colour accents; off draws everything in the foreground colour.
    bool colored = SettingsKeys::defaultCompactIconColor;
    // "settings.menuBar.volumeArc": the volume as an arc instead of four dots (systemTrio).
    bool volumeArc = SettingsKeys::defaultCompactIconArc;
    // "settings.menuBar.stroke": battery ring width of systemTrio, in 24-unit canvas units.
    double lineWidth = SettingsKeys::defaultCompactIconStroke;
    // "settings.menuBar.iconSize": edge of the square icon, logical pixels.
    double size = SettingsKeys::defaultCompactIconSize;
    // "settings.menuBar.symbol": any symbol name; unknown names draw the default symbol.
    QString symbol = SettingsKeys::defaultCompactIconSymbol;
    // "settings.menuBar.audioSymbol": a Bluetooth output's symbol in the centre of systemTrio.
    bool audioSymbol = SettingsKeys::defaultCompactAudioSymbol;

    // The icon's size and ring width are bounded to these when drawn.
    static constexpr double minimumSize = 18.0;
    static constexpr double maximumSize = 26.0;
    static constexpr double minimumLineWidth = 1.2;
    static constexpr double maximumLineWidth = 2.6;

    // The 24 symbols offered for the symbol style; the first is the default.
    static const QStringList& symbols();

    // A non-finite value gives `fallback` unchanged (even outside the range); any other value
    // is clamped to lower...upper.
    static double bounded(double value, double fallback, double lower, double upper);

    // The options as stored in `defaults` (the standard domain when null). An absent setting, or
    // one stored with another JSON type, reads as its default.
    static CompactIconOptions stored(const UserDefaults* defaults = nullptr);

    friend bool operator==(const CompactIconOptions&, const CompactIconOptions&) = default;
};
