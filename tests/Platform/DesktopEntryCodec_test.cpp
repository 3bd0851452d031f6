#include "Platform/DesktopEntries.h"
#include "Platform/DesktopEntryCodec.h"

#include "support/AwkwardPaths.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An installed entry's template, as the package's are written.
const QByteArray kTemplate = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Probe\n"
                             "Exec=@MORROWDIAL_EXEC@ --autostart\n"
                             "TryExec=@MORROWDIAL_TRYEXEC@\n"
                             "Terminal=false\n";

} // namespace

// Values as entries write them, read with their escapes resolved; a list's "\;" is a semicolon
// within one element.
TEST(DesktopEntryValues, EscapesAreResolved)
{
    const struct {
        const char* line;
        const char* value;
    } strings[] = {
        {"Name=Li\\sLei", "Li Lei"},
        {"Name=\\s leading space kept", "  leading space kept"},
        {"Name=two\\nlines\\tand a tab\\r", "two\nlines\tand a tab\r"},
        {"Name=back\\\\slash, not \\\\s", "back\\slash, not \\s"},
        {"Name=  trimmed  ", "trimmed"},
        {"Name=unknown \\x and \\; stay", "unknown \\x and \\; stay"},
        {"Name=ends in \\", "ends in \\"},
    };
    for (const auto& c : strings) {
        const QByteArray entry = QByteArray("[Desktop Entry]\nType=Application\n") + c.line + '\n';
        EXPECT_EQ(DesktopEntries::value(entry, "Name"), QString::fromUtf8(c.value)) << c.line;
        const auto parsed = DesktopEntries::parse(entry, QStringLiteral("probe"), QStringLiteral("/probe.desktop"));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->name, QString::fromUtf8(c.value)) << c.line;
    }

    const struct {
        const char* line;
        QStringList elements;
    } lists[] = {
        {"OnlyShowIn=GNOME;KDE;", {"GNOME", "KDE"}},
        {"OnlyShowIn=GNOME;KDE", {"GNOME", "KDE"}},
        {"OnlyShowIn=semi\\;colon;KDE;", {"semi;colon", "KDE"}},
        {"OnlyShowIn=back\\\\;KDE;", {"back\\", "KDE"}},
        {"OnlyShowIn=Li\\sLei;a;;b;", {"Li Lei", "a", "", "b"}},
        {"OnlyShowIn=", {}},
    };
    for (const auto& c : lists) {
        const QByteArray entry = QByteArray("[Desktop Entry]\n") + c.line + '\n';
        EXPECT_EQ(DesktopEntries::listValue(entry, "OnlyShowIn"), c.elements) << c.line;
    }
    EXPECT_EQ(DesktopEntries::listValue("[Desktop Entry]\nName=x\n", "OnlyShowIn"), std::nullopt);
}

// The program's writer and the install's (cmake/DesktopEntry.cmake) give the same bytes for every
// awkward path; the entry reads back as the program and its arguments by this program's reader,
// passes desktop-file-validate, and GLib starts the program from it (gio launch), where they are
// installed.
TEST(DesktopEntryWriters, AwkwardPathsAreWrittenAlikeAndReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString templatePath = dir.filePath(QStringLiteral("probe.desktop.in"));
    ASSERT_TRUE(writeFile(templatePath, kTemplate));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString marker = dir.filePath(QStringLiteral("started"));

    for (const AwkwardPath& row : kAwkwardPaths) {
        SCOPED_TRACE(row.name);
        const QString folder = dir.filePath(QStringLiteral("prefix/") + QString::fromUtf8(row.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/morrowdial-probe");
        // Says how it was started: its path and its arguments, one a line.
        ASSERT_TRUE(writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$PROBE_MARKER\"\n"));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString out = dir.filePath(QStringLiteral("probe.desktop"));
        QFile::remove(out);
        QProcess cmake;
        cmake.start(QStringLiteral(MORROWDIAL_CMAKE_COMMAND),
                    {QStringLiteral("-DTEMPLATE=") + templatePath, QStringLiteral("-DPROGRAM=") + program,
                     QStringLiteral("-DOUTPUT=") + out, QStringLiteral("-P"),
                     QStringLiteral(MORROWDIAL_SOURCE_DIR "/cmake/DesktopEntry.cmake")});
        ASSERT_TRUE(cmake.waitForFinished(30000));
        ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAllStandardError().toStdString();
        const QByteArray written = readFile(out);
        EXPECT_EQ(written, DesktopEntryCodec::fillTemplate(QString::fromUtf8(kTemplate), program).toUtf8());

        EXPECT_EQ(DesktopEntryCodec::execArguments(DesktopEntries::value(written, "Exec").value_or(QString())),
                  (QStringList{program, QStringLiteral("--autostart")}));
        EXPECT_EQ(DesktopEntries::value(written, "TryExec"), program);

        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {out});
            ASSERT_TRUE(validate.waitForFinished(30000));
            EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        }
        // GLib looks for the program named by the Exec line before it reads "%%" as "%", so it
        // refuses every entry whose program has a per cent sign in its path.
        if (!gio.isEmpty() && !program.contains(QLatin1Char('%'))) {
            QFile::remove(marker);
            QProcess launch;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PROBE_MARKER"), marker);
            launch.setProcessEnvironment(environment);
            launch.start(gio, {QStringLiteral("launch"), out});
            ASSERT_TRUE(launch.waitForFinished(30000));
            EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
            const QByteArray expected = (program + QStringLiteral("\n--autostart\n")).toUtf8();
            EXPECT_TRUE(waitFor([&] { return readFile(marker) == expected; }))
                << "started as: " << readFile(marker).toStdString();
        }
    }
}
