#pragma once

// A KDE session as KDE sets it up (XDG_CURRENT_DESKTOP=KDE, KDE_SESSION_VERSION=5 for Plasma, 4 for
// KDE 4), with something other than a small settings file where Qt's own KDE theme reads
// "kdeglobals": for Plasma the user's configuration folder or a system one from XDG_CONFIG_DIRS, for
// KDE 4 share/config under ~/.kde4 or $KDEHOME. Qt opens and reads those files whole inside the
// application object's constructor, so a FIFO holds the start for good and a huge sparse file is
// read into memory. The tests of both programs start them in such sessions.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <sys/stat.h>

namespace plasma {

// Where a case makes its files.
struct SessionFolders {
    QString home;
    QString configHome;
    // XDG_CONFIG_DIRS.
    QString systemConfig;
    // KDEHOME, a KDE 4 session's home of its own.
    QString kdeHome;
};

struct ThemeFileCase {
    const char* name;
    void (*make)(const SessionFolders& folders);
    // The platform theme the user chose (QT_QPA_PLATFORMTHEME); none when empty.
    const char* chosenTheme = "";
    // Whether the program says that it keeps Qt from the file.
    bool unsafe = true;
    const char* sessionVersion = "5";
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
    {"FIFO in the user's folder", [](const SessionFolders& f) { makeFifo(f.configHome); }},
    {"2 GiB sparse file in the user's folder", [](const SessionFolders& f) { makeSparse(f.configHome, qint64(2) << 30); }},
    {"FIFO in a system folder", [](const SessionFolders& f) { makeFifo(f.systemConfig); }},
    {"FIFO, and the user chose the KDE theme", [](const SessionFolders& f) { makeFifo(f.configHome); }, "kde"},
    {"FIFO, and the user chose a theme that is not installed", [](const SessionFolders& f) { makeFifo(f.configHome); }, "gtk3"},
    {"a small settings file", [](const SessionFolders& f) { makeSmall(f.configHome); }, "", false},
    {"KDE 4 session, FIFO in ~/.kde4", [](const SessionFolders& f) { makeFifo(f.home + QStringLiteral("/.kde4/share/config")); },
     "", true, "4"},
    {"KDE 4 session, FIFO under $KDEHOME", [](const SessionFolders& f) { makeFifo(f.kdeHome + QStringLiteral("/share/config")); },
     "", true, "4"},
};

// The session's variables for a program started with `env`.
inline void enterSession(QProcessEnvironment& env, const SessionFolders& folders, const ThemeFileCase& c)
{
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("KDE_SESSION_VERSION"), QString::fromLatin1(c.sessionVersion));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), folders.systemConfig);
    env.insert(QStringLiteral("KDEHOME"), folders.kdeHome);
    if (*c.chosenTheme)
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString::fromLatin1(c.chosenTheme));
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
}

} // namespace plasma
