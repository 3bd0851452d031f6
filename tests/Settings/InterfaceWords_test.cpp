#include "Core/AgentScanStatus.h"
#include "Core/L10n.h"
#include "Core/MetricFormatter.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Samplers/CpuInfo.h"
#include "SectionView/CardModels.h"
#include "support/TempHome.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The Latin words of a text, names and all.
QStringList latinWords(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9-]*"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured();
    return words;
}

} // namespace

// The Chinese interface says in Chinese what it has a word for, and sets a space between Han text
// and a Latin name as the rest of the interface does ("尚未选择 %@ 日志文件夹"). The memory card
// read "App … / 有线 …": an English word, and "有线" (a cable connection) for wired memory.
TEST(InterfaceWords, ChineseTextsTranslateWhatTheyCanAndSpaceLatinNames)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    const CardModel::RingValues memory = CardModel::ringValues(MonitorComponentKind::memory, SystemSnapshot{});
    const struct {
        const char* what;
        std::function<QString()> text;
        QString expected;
        // Names and terms the interface keeps in Latin letters.
        QStringList names;
    } cases[] = {
        {"memory card, first label", [&] { return L10n::string(memory.firstLabel); }, QStringLiteral("应用"), {}},
        {"memory card, second label", [&] { return L10n::string(memory.secondLabel); }, QStringLiteral("联动"), {}},
        {"the agent page's privacy line",
         [] { return L10n::string(QStringLiteral("只读取时间、usage 和额度字段，不保存消息、代码或工具输出。")); },
         QStringLiteral("只读取时间、用量和额度字段，不保存消息、代码或工具输出。"), {}},
        {"two agents without a folder",
         [] { return AgentScanStatus::missingAuthorization({QStringLiteral("Codex"), QStringLiteral("Claude Code")}).message(); },
         QStringLiteral("尚未选择 Codex 和 Claude Code 日志文件夹"), {"Codex", "Claude", "Code"}},
        {"three agents read in part",
         [] {
             return AgentScanStatus::incompleteLogs({QStringLiteral("Codex"), QStringLiteral("Claude Code"), QStringLiteral("Pi")})
                 .message();
         },
         QStringLiteral("Codex、Claude Code 和 Pi 的部分日志读取失败，统计可能不完整。"), {"Codex", "Claude", "Code", "Pi"}},
        {"an agent left unread in part",
         [] { return AgentScanStatus::cappedLogs({QStringLiteral("OpenCode"), QStringLiteral("Hermes")}).message(); },
         QStringLiteral("OpenCode 和 Hermes 的日志文件过多，仅读取了最新的部分，统计可能不完整。"), {"OpenCode", "Hermes"}},
    };
    // Han letters: "、" is of the Han script too, and takes no space.
    static const QRegularExpression hanTouchesLatin(
        QStringLiteral("(?=\\p{Han})\\p{L}[A-Za-z0-9]|[A-Za-z0-9](?=\\p{Han})\\p{L}"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = c.text();
        EXPECT_EQ(text, c.expected);
        for (const QString& word : latinWords(text)) {
            EXPECT_TRUE(c.names.contains(word)) << "left in English: " << word.toStdString();
        }
        EXPECT_FALSE(text.contains(hanTouchesLatin)) << text.toStdString();
    }
}

// The English section titles are in Title Case, as the page and window titles are ("Activity
// timeline" stood beside "Usage Trend"), and every percentage is written one way: the sign right
// after the number ("87.16 %" beside "100%").
TEST(InterfaceWords, EnglishTitlesAreTitleCaseAndPercentagesHaveOneForm)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    ASSERT_NE(L10n::string(QStringLiteral("用量趋势")), QStringLiteral("用量趋势")) << "the English table did not take effect";
    const QStringList titleKeys{
        QStringLiteral("用量趋势"),   QStringLiteral("使用趋势"), QStringLiteral("活动时间线"), QStringLiteral("活动明细"),
        QStringLiteral("应用排行"),   QStringLiteral("当前数据"), QStringLiteral("监控组件"),   QStringLiteral("来源拆分"),
        QStringLiteral("日志连接"),   QStringLiteral("数据来源"), QStringLiteral("统计"),       QStringLiteral("本地处理"),
        QStringLiteral("隐私与支持"), QStringLiteral("显示"),     QStringLiteral("运行"),       QStringLiteral("应用更新"),
    };
    static const QStringList small{QStringLiteral("a"),  QStringLiteral("an"),  QStringLiteral("and"), QStringLiteral("by"),
                                   QStringLiteral("for"), QStringLiteral("in"), QStringLiteral("of"),  QStringLiteral("on"),
                                   QStringLiteral("or"), QStringLiteral("the"), QStringLiteral("to"),  QStringLiteral("&")};
    for (const QString& key : titleKeys) {
        const QString title = L10n::string(key);
        const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_FALSE(words.isEmpty()) << key.toStdString();
        for (int i = 0; i < words.size(); ++i) {
            const QString& w = words.at(i);
            if (i > 0 && small.contains(w))
                continue;
            EXPECT_TRUE(w.front().isUpper()) << title.toStdString();
        }
    }

    const struct {
        const char* what;
        QString text;
    } percentages[] = {
        {"a CPU share", CpuInfo(SystemRoot(), QLocale::c()).formatPercentage(87.16)},
        {"a CPU share in a German locale", CpuInfo(SystemRoot(), QLocale(QLocale::German, QLocale::Germany)).formatPercentage(12.5)},
        {"a whole percentage", MetricFormatter::percent(1.0)},
        {"a battery's health", *CardModel::batteryCapacityLine(
                                   [] {
                                       SystemSnapshot s;
                                       s.batteryFullChargeCapacity = 4380;
                                       s.batteryHealth = 87.5;
                                       return s;
                                   }(),
                                   true)},
    };
    static const QRegularExpression spacedSign(QStringLiteral("\\d\\s+%"));
    static const QRegularExpression sign(QStringLiteral("\\d%"));
    for (const auto& p : percentages) {
        EXPECT_TRUE(p.text.contains(sign)) << p.what << ": " << p.text.toStdString();
        EXPECT_FALSE(p.text.contains(spacedSign)) << p.what << ": " << p.text.toStdString();
    }
}
