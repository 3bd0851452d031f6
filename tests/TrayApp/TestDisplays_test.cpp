// The X servers the tests run programs on stay the same server while clients come and go: a
// program that starts right after another ended must find the server up, with what the earlier
// ones left on it, never a server in the middle of resetting itself.
#include "support/PrivateDisplay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

namespace {

// xprop run on `display`, each run a client that connects and leaves: its standard output, none
// when it failed.
std::optional<QString> xprop(const QString& display, const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xprop"), arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// One client marks the root window and leaves; the next ones, each the only client while it runs,
// read the mark. A server that resets when its last client leaves has dropped the mark (or turns
// the next client away while it resets).
TEST(TestDisplays, OutliveTheirClientsComingsAndGoings)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) << "needs xprop";
    PrivateDisplay own;
    ASSERT_FALSE(own.name().isEmpty()) << "needs Xvfb";
    const struct {
        const char* name;
        QString display;
    } cases[] = {
        {"a display of the test's own", own.name()},
        // Started by scripts/with-test-services.sh; other tests may hold it too.
        {"the test command's display", qEnvironmentVariable("DISPLAY")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display.isEmpty()) {
            ADD_FAILURE() << "no DISPLAY: run the tests through scripts/with-test-services.sh";
            continue;
        }
        // A name of this process's own, as the shared server's root window is shared.
        const QString mark = QStringLiteral("MORROWDIAL_TEST_MARK_%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(xprop(c.display, {QStringLiteral("-root"), QStringLiteral("-f"), mark, QStringLiteral("8s"), QStringLiteral("-set"),
                                      mark, QStringLiteral("kept")})
                        .has_value());
        for (int visit = 0; visit < 3; ++visit) {
            SCOPED_TRACE(visit);
            const std::optional<QString> read = xprop(c.display, {QStringLiteral("-root"), mark});
            ASSERT_TRUE(read.has_value()) << "the next client could not connect";
            EXPECT_EQ(*read, mark + QStringLiteral("(STRING) = \"kept\""));
        }
        xprop(c.display, {QStringLiteral("-root"), QStringLiteral("-remove"), mark});
    }
}
