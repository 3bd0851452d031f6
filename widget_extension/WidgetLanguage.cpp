#include "WidgetLanguage.h"

#include "GroupSuite.h"

#include <QTranslator>

namespace widget::WidgetLanguage {

namespace {

const QString kSimplifiedChinese = QStringLiteral("zh-Hans");
const QString kEnglish = QStringLiteral("en");

const QTranslator& englishTable()
{
    static const QTranslator* table = [] {
        auto* t = new QTranslator;
        // A missing table leaves every key as its own text.
        (void)t->load(QStringLiteral(":/widgets_i18n/widgets_en.qm"));
        return t;
    }();
    return *table;
}

QString readStoredValue()
{
    const auto suite = GroupSuite::read();
    if (!suite)
        return kSimplifiedChinese;
    return GroupSuite::string(*suite, QString::fromLatin1(GroupSuite::kLanguageKey)).value_or(kSimplifiedChinese);
}

// The value the innermost ReadOnce of this thread holds.
thread_local const QString* t_held = nullptr;

} // namespace

ReadOnce::ReadOnce()
    : m_value(rawValue())
    , m_outer(t_held)
{
    t_held = &m_value;
}

ReadOnce::~ReadOnce() { t_held = m_outer; }

QString rawValue()
{
    return t_held ? *t_held : readStoredValue();
}

Table tableFor(const QString& raw, const QStringList& preferredLanguages)
{
    if (raw == kSimplifiedChinese)
        return Table::SimplifiedChinese;
    if (raw == kEnglish)
        return Table::English;
    for (const QString& language : preferredLanguages) {
        const QString lower = language.toLower();
        if (lower == QLatin1String("en") || lower.startsWith(QLatin1String("en-")) || lower.startsWith(QLatin1String("en_")))
            return Table::English;
        if (lower == QLatin1String("zh") || lower.startsWith(QLatin1String("zh-")) || lower.startsWith(QLatin1String("zh_")))
            return Table::SimplifiedChinese;
    }
    // A desktop in neither language: its reader more likely reads English, and the main program
    // chooses English there too.
    return Table::English;
}

QLocale localeFor(const QString& raw)
{
    if (raw == kSimplifiedChinese)
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    if (raw == kEnglish)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale::system();
}

QString string(const QString& key, Table table)
{
    if (table == Table::SimplifiedChinese)
        return key;
    const QString text = englishTable().translate("MorrowdialWidgets", key.toUtf8().constData());
    return text.isEmpty() ? key : text;
}

Table table()
{
    return tableFor(rawValue(), QLocale::system().uiLanguages());
}

QString string(const QString& key)
{
    return string(key, table());
}

QString format(const QString& key, const QStringList& args)
{
    const QString pattern = string(key);
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar conversion = pattern.at(i + 1);
            if (conversion == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
            if (conversion == QLatin1Char('@')) {
                if (next < args.size())
                    result += args.at(next);
                ++next;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QLocale locale()
{
    return localeFor(rawValue());
}

} // namespace widget::WidgetLanguage
