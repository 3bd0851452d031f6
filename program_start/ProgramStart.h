#pragma once

#include <QString>

#include <optional>

#include <sys/resource.h>

// What both programs settle before they make their application object, which needs a display and
// lets Qt's platform theme read files with blocking calls. A library of its own: the widget program
// links nothing of the main program's.
namespace ProgramStart {

// The program's own option that asks for information ("-h", "--help", "--help-all", "-v" or
// "--version"), as written, when the command line holds one before a "--"; nothing otherwise.
// "-?" asks for the help too, and is given as "-h", the word Qt's parser answers on Linux.
// Only these whole words count: Qt's own options are single-dash words ("-reverse", "-visual",
// "-stylesheet x.qss") that a parser of bundled short options would take for "-v" or "-h".
std::optional<QString> informationRequest(int argc, const char* const* argv);

// A file that Qt's KDE platform theme would read and must not: inside the application object's
// constructor it opens every "kdeglobals" of the session's settings folders with a blocking open
// and reads it whole (a KDE 4 session's "/etc/kde4rc" too). A FIFO there holds the start for
// good; a huge sparse file is read into memory.
struct UnsafeThemeFile {
    QString path;
    // What it is ("a FIFO", "2147483648 bytes long", ...).
    QString what;
    // What Qt's theme would do with it ("which Qt's KDE theme would read whole into memory").
    QString effect;
};

// The first such file the KDE theme of the session (KDE_SESSION_VERSION) would read: the XDG
// configuration folders' for Plasma 5 and later; for KDE 4 those of KDEHOME, KDEDIRS, ~/.kde4,
// ~/.kde, the prefixes `etc`/kde4rc names and `etc`/kde4, and that file itself. Nothing outside
// such a session, or when every file is a regular file of a sane size (or missing). Looked at
// with stat(), which never waits on a FIFO. `etc` stands for /etc (tests give a folder of theirs).
std::optional<UnsafeThemeFile> unsafeKdeThemeFile(const QString& etc = QStringLiteral("/etc"));

// Keeps Qt from an unsafe kdeglobals for this run, before the application object is made: the
// desktop's theme is not picked by its name (Qt's generic theme is used instead), and a KDE theme
// the user named (QT_QPA_PLATFORMTHEME or -platformtheme) is replaced by the generic one for this
// process alone, by an argument added to the command line. Another theme the user chose stays.
// Says so on standard error, after `programName`. `argc` and `argv` are replaced when an argument
// is added; the new list lives as long as the process.
void keepQtFromUnsafeThemeFiles(const char* programName, int& argc, char**& argv);

// Raises the soft limit on open files as far as `needed` where it is lower: GLib, the X
// connection, the bus, inotify and the files a program reads each take descriptors, and one
// refused in the wrong place (GLib's wake-up pipe) aborts the process. No further: what this
// process starts (dbus-launch, a bus daemon it autolaunches, the desktop's tools) inherits the
// limit, and a program that uses select() or closes every descriptor up to the limit is slowed or
// broken by a soft limit of hundreds of thousands. Where even the hard limit is below `needed`,
// says so on standard error in one line, after `programName`, and returns false: the program
// ends then, before it has anything to lose.
bool raiseOpenFileLimit(const char* programName, rlim_t needed);

// The limit on open files this process was started with, where raiseOpenFileLimit raised it;
// none where it left the limit as it was given. What the process starts on purpose is given this
// one back.
std::optional<rlimit> givenOpenFileLimit();

} // namespace ProgramStart
