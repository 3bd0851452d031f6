#include "Core/QtTranslations.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace {

// Where Qt keeps its texts of the standard library's errors (strerror's "No space left on
// device"), which its warnings on standard error carry: "inotify_add_watch(…) failed: …".
constexpr char kSystemErrorContext[] = "QIODevice";

std::unique_ptr<QTranslator> qtTable(const QLocale& locale, const QString& folder)
{
    // Qt's texts are English.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return nullptr;
    auto table = std::make_unique<QTranslator>();
    // Tried in the locale's order of names: qtbase_zh_Hans_CN, qtbase_zh_CN, qtbase_zh.
    if (!table->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return nullptr;
    return table;
}

// The interface's table, with the terminal's for the texts that go to the terminal.
class InterfaceAndTerminalTables : public QTranslator {
public:
    InterfaceAndTerminalTables(std::unique_ptr<QTranslator> interface, std::shared_ptr<const QTranslator> terminal)
        : m_interface(std::move(interface))
        , m_terminal(std::move(terminal))
    {
    }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        const QTranslator* table =
            context && std::strcmp(context, kSystemErrorContext) == 0 ? m_terminal.get() : m_interface.get();
        return table ? table->translate(context, sourceText, disambiguation, n) : QString();
    }
    bool isEmpty() const override { return !m_interface && !m_terminal; }
    QString interfaceFile() const { return m_interface ? m_interface->filePath() : QString(); }

private:
    std::unique_ptr<QTranslator> m_interface;
    std::shared_ptr<const QTranslator> m_terminal;
};

} // namespace

QtTranslations::QtTranslations(UserDefaults& defaults, QString folder, const QLocale& terminal, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(folder))
    , m_terminal(qtTable(terminal, m_folder))
{
}

QtTranslations::~QtTranslations()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

std::optional<QLocale> QtTranslations::localeFor(const QString& tableLanguage)
{
    if (tableLanguage == QStringLiteral("zh-Hans"))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return std::nullopt;
}

void QtTranslations::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::appLanguage)
            apply();
    });
    apply();
}

QString QtTranslations::installedFile() const
{
    return m_translator ? static_cast<const InterfaceAndTerminalTables&>(*m_translator).interfaceFile() : QString();
}

void QtTranslations::apply()
{
    const QString language = L10n::tableLanguage();
    if (m_applied && *m_applied == language)
        return;
    m_applied = language;
    const std::optional<QLocale> locale = localeFor(language);
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    auto tables = std::make_unique<InterfaceAndTerminalTables>(locale ? qtTable(*locale, m_folder) : nullptr, m_terminal);
    if (tables->isEmpty())
        return;
    QCoreApplication::installTranslator(tables.get());
    m_translator = std::move(tables);
}
