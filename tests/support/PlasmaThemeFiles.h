#pragma once

// A Plasma session as Plasma sets it up (XDG_CURRENT_DESKTOP=KDE, KDE_SESSION_VERSION=5), with
// something other than a small settings file where Qt's own KDE theme reads "kdeglobals": the
// user's configuration folder or a system one from XDG_CONFIG_DIRS. Qt opens and reads those files
// whole inside the application object's constructor, so a FIFO holds the start for good and a huge
// sparse file is read into memory. The tests of both programs start them in such sessions.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <sys/stat.h>

namespace plasma {

struct ThemeFileCase {
    const char* name;
    // Makes the case under the user's configuration folder and a system one.
    void (*make)(const QString& configHome, const QString& systemConfig);
    // The platform theme the user chose (QT_QPA_PLATFORMTHEME); none when empty.
    const char* chosenTheme = "";
    // Whether the program says that it keeps Qt from the file.
    bool unsafe = true;
};

inline void makeFifo(const QString& folder)
{
    QDir().mkpath(folder);
    ::mkfifo(QFile::encodeName(folder + QStringLiteral("/kdeglobals")).constData(), 0600);
}

inline void makeSparse(const QString& folder, qint64 size)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/kdeglobals"));
    if (file.open(QIODevice::WriteOnly))
        file.resize(size);
}

inline void makeSmall(const QString& folder)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/kdeglobals"));
    if (file.open(QIODevice::WriteOnly))
        file.write("[General]\nColorScheme=BreezeLight\n\n[Colors:Window]\nBackgroundNormal=239,240,241\n");
}

inline const ThemeFileCase themeFileCases[] = {
    {"FIFO in the user's folder", [](const QString& home, const QString&) { makeFifo(home); }},
    {"2 GiB sparse file in the user's folder",
     [](const QString& home, const QString&) { makeSparse(home, qint64(2) << 30); }},
    {"FIFO in a system folder", [](const QString&, const QString& system) { makeFifo(system); }},
    {"FIFO, and the user chose the KDE theme", [](const QString& home, const QString&) { makeFifo(home); }, "kde"},
    {"FIFO, and the user chose a theme that is not installed",
     [](const QString& home, const QString&) { makeFifo(home); }, "gtk3"},
    {"a small settings file", [](const QString& home, const QString&) { makeSmall(home); }, "", false},
};

// The session's variables for a program started with `env`.
inline void enterSession(QProcessEnvironment& env, const QString& systemConfig, const ThemeFileCase& c)
{
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemConfig);
    if (*c.chosenTheme)
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString::fromLatin1(c.chosenTheme));
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
}

} // namespace plasma
