#include "Core/QtTranslations.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtTranslations::QtTranslations(UserDefaults& defaults, QString folder, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(folder))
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
    return m_translator ? m_translator->filePath() : QString();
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
    if (!locale)
        return;
    auto translator = std::make_unique<QTranslator>();
    // Tried in the locale's order of names: qtbase_zh_Hans_CN, qtbase_zh_CN, qtbase_zh.
    if (!translator->load(*locale, QStringLiteral("qtbase"), QStringLiteral("_"), m_folder))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
}
