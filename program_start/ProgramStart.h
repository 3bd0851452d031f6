#pragma once

#include <QString>

#include <optional>

// What both programs settle before they make their application object, which needs a display and
// lets Qt's platform theme read files with blocking calls. A library of its own: the widget program
// links nothing of the main program's.
namespace ProgramStart {

// The program's own option that asks for information ("-h", "--help", "--help-all", "-v" or
// "--version"), as written, when the command line holds one before a "--"; nothing otherwise.
// Only these whole words count: Qt's own options are single-dash words ("-reverse", "-visual",
// "-stylesheet x.qss") that a parser of bundled short options would take for "-v" or "-h".
std::optional<QString> informationRequest(int argc, const char* const* argv);

// A "kdeglobals" that Qt's KDE platform theme would read and must not: it opens the file of every
// XDG configuration folder with a blocking open and reads it whole, inside the application
// object's constructor. A FIFO there holds the start for good; a huge sparse file is read into
// memory.
struct UnsafeThemeFile {
    QString path;
    // What it is ("a FIFO", "2147483648 bytes long", ...).
    QString what;
};

// The first such file the theme of a Plasma 5 or later session (KDE_SESSION_VERSION) would read;
// nothing outside such a session or when every file is a regular file of a sane size (or missing).
// Looked at with stat(), which never waits on a FIFO.
std::optional<UnsafeThemeFile> unsafeKdeThemeFile();

// Keeps Qt from an unsafe kdeglobals for this run, before the application object is made: the
// desktop's theme is not picked by its name (Qt's generic theme is used instead), and a KDE theme
// the user named (QT_QPA_PLATFORMTHEME or -platformtheme) is replaced by the generic one for this
// process alone, by an argument added to the command line. Another theme the user chose stays.
// Says so on standard error, after `programName`. `argc` and `argv` are replaced when an argument
// is added; the new list lives as long as the process.
void keepQtFromUnsafeThemeFiles(const char* programName, int& argc, char**& argv);

} // namespace ProgramStart
