#include "support/FixtureTree.h"
#include "support/TranslationFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The lookup searches every table of a language and the first file that knows a text wins, so a
// text in two tables of one language silently hides one of its translations. Texts that several
// areas use live once in <language>_shared.ts.

namespace {

// One line per text found again in a later table of the same language (file name order):
// "text: first.ts and later.ts". A table that is not well-formed is reported too.
QStringList textsInTwoTables(const QString& folder)
{
    QStringList problems;
    QHash<QString, QHash<QString, QString>> firstFileByLanguage;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.ts")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        QHash<QString, QString>& firstFile = firstFileByLanguage[file.section(QLatin1Char('_'), 0, 0)];
        QFile table(folder + QLatin1Char('/') + file);
        if (!table.open(QIODevice::ReadOnly)) {
            problems.append(file + QStringLiteral(": cannot be read"));
            continue;
        }
        QXmlStreamReader reader(&table);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QStringLiteral("source"))
                continue;
            const QString text = reader.readElementText();
            const auto known = firstFile.constFind(text);
            if (known != firstFile.cend())
                problems.append(QStringLiteral("%1: %2 and %3").arg(text, known.value(), file));
            else
                firstFile.insert(text, file);
        }
        if (reader.hasError())
            problems.append(file + QStringLiteral(": ") + reader.errorString());
    }
    return problems;
}

QByteArray table(const char* language, std::initializer_list<const char*> sources)
{
    QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"")
        + language + "\">\n<context>\n    <name>Morrowdial</name>\n";
    for (const char* source : sources)
        xml += QByteArray("    <message>\n        <source>") + source
            + "</source>\n        <translation>x</translation>\n    </message>\n";
    return xml + "</context>\n</TS>\n";
}

} // namespace

// The interface texts were written for another desktop. Here there is a tray and a taskbar, not a
// menu bar and a Dock: each Chinese text that names the other platform has Linux wording in the
// Chinese table too, and no English text names it.
TEST(TranslationTables, NoVisibleTextNamesTheOtherPlatform)
{
    const QString folder = QStringLiteral(MORROWDIAL_SOURCE_DIR "/resources/translations");
    const QRegularExpression chinesePlatform(
        QStringLiteral("菜单栏|Mac\\b|macOS|Dock|访达|活动监视器|系统设置|⌘|登录项|“应用程序”|程序坞"));
    const QRegularExpression englishPlatform(
        QStringLiteral("menu ?bar|\\bMac\\b|macOS|\\bDock\\b|Finder|Activity Monitor|⌘|System Settings|Login Items"),
        QRegularExpression::CaseInsensitiveOption);
    const QHash<QString, QString> english = translationsIn(folder, QStringLiteral("en_*.ts"));
    const QHash<QString, QString> chinese = translationsIn(folder, QStringLiteral("zh-Hans_*.ts"));
    ASSERT_FALSE(english.isEmpty());
    int platformTexts = 0;
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        EXPECT_FALSE(it.value().contains(englishPlatform)) << it.key().toStdString() << " => " << it.value().toStdString();
        if (!it.key().contains(chinesePlatform))
            continue;
        ++platformTexts;
        const auto wording = chinese.constFind(it.key());
        if (wording == chinese.cend()) {
            ADD_FAILURE() << "no Chinese Linux wording for " << it.key().toStdString();
            continue;
        }
        EXPECT_FALSE(wording.value().contains(chinesePlatform)) << it.key().toStdString() << " => " << wording.value().toStdString();
    }
    EXPECT_GT(platformTexts, 10) << "the pattern still finds the texts it is about";
}

TEST(TranslationTables, NoTextIsInTwoTablesOfOneLanguage)
{
    const QString folder = QStringLiteral(MORROWDIAL_SOURCE_DIR "/resources/translations");
    ASSERT_FALSE(QDir(folder).entryList({QStringLiteral("en_*.ts")}, QDir::Files).isEmpty()) << folder.toStdString();
    const QStringList problems = textsInTwoTables(folder);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST(TranslationTables, CheckNamesTheTextAndBothFiles)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> files;
        QStringList expected;
    };
    const Case cases[] = {
        {"text in two tables of one language",
         {{"en_agentusage.ts", table("en", {"今日", "本周"})}, {"en_agentviews.ts", table("en", {"本周"})}},
         {QStringLiteral("本周: en_agentusage.ts and en_agentviews.ts")}},
        {"the same text in two languages",
         {{"en_cards.ts", table("en", {"下载"})}, {"zh-Hans_cards.ts", table("zh-Hans", {"下载"})}},
         {}},
        {"named after the first table in file name order",
         {{"en_tray.ts", table("en", {"完成"})}, {"en_popover.ts", table("en", {"完成"})},
          {"en_screentimepage.ts", table("en", {"完成"})}},
         {QStringLiteral("完成: en_popover.ts and en_screentimepage.ts"),
          QStringLiteral("完成: en_popover.ts and en_tray.ts")}},
        {"escaped text compared as read",
         {{"en_a.ts", table("en", {"A &amp; B"})}, {"en_b.ts", table("en", {"A &amp; B", "A &lt; B"})}},
         {QStringLiteral("A & B: en_a.ts and en_b.ts")}},
        {"a broken table",
         {{"en_a.ts", "<TS><context><message><source>今日</source>"}},
         {QStringLiteral("en_a.ts: Premature end of document.")}},
    };
    for (const Case& c : cases) {
        FixtureTree tree;
        for (const auto& [file, contents] : c.files)
            tree.write(QString::fromUtf8(file), contents);
        EXPECT_EQ(textsInTwoTables(tree.root()), c.expected) << c.name;
    }
}
