#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// An XDG autostart entry as it stands at a path, read and written for the program's own login
// entries. Entries are opened without waiting (a FIFO or a link to one must not hold the program)
// and read up to a cap; anything but a regular file of a sane size is refused: it counts as off
// and is never replaced.
struct AutostartEntry {
    enum class Kind { missing, regular, refused };
    Kind kind = Kind::missing;
    QByteArray text;
    // Why a refused entry could not be read: an errno, ENODEV for "not a regular file".
    int error = 0;

    static constexpr qint64 kMaxBytes = 64 * 1024;

    static AutostartEntry read(const QString& path);

    // The entry `name` in the autostart folder of the configuration folder `configFolder`.
    static QString pathIn(const QString& configFolder, const QString& name);
    // The entry `name` in the user's own autostart folder ($XDG_CONFIG_HOME, else ~/.config).
    static QString userPath(const QString& name);

    // Hidden, or disabled for GNOME, by its [Desktop Entry] keys.
    static bool isTurnedOff(const QByteArray& text);

    struct WriteFailure {
        int error = 0;
        // The folder that could not be made; empty when the file itself failed.
        QString folder;
    };
    // Writes the entry, making its folder first when there is none yet, and atomically: a failed
    // write leaves the old entry as it was.
    static std::optional<WriteFailure> write(const QString& path, const QByteArray& text);
};
