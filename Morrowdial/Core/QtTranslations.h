#pragma once

#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTranslator;
class UserDefaults;

// Qt's own texts (the folder dialog's labels and columns, message-box buttons, the context menu
// of text fields) in the chosen interface language, from the tables Qt installs in its
// translations folder. The program's own "zh-Hans" table pattern never finds them: Qt names its
// tables by locale ("qtbase_zh_CN.qm"). English needs none, Qt's texts being English; a missing
// table leaves them English too. Qt's texts of the standard library's errors ("No space left on
// device") are for the terminal, where Qt's own warnings carry them: they follow the terminal's
// locale instead.
class QtTranslations : public QObject {
    Q_OBJECT
public:
    // `folder`: where the tables are; Qt's own translations folder when empty. `terminal`: the
    // locale of the terminal, the system's (LC_ALL, LC_MESSAGES, LANG) when not given.
    explicit QtTranslations(UserDefaults& defaults, QString folder = QString(), const QLocale& terminal = QLocale::system(),
                            QObject* parent = nullptr);
    ~QtTranslations() override;

    // The locale whose tables a table language ("zh-Hans", "en") needs; none for English.
    static std::optional<QLocale> localeFor(const QString& tableLanguage);

    // Installs the tables of the language chosen now and follows "settings.appLanguage".
    void start();
    // The file of the installed table of the interface language; empty while none is installed.
    QString installedFile() const;

private:
    void apply();

    UserDefaults& m_defaults;
    QString m_folder;
    // The terminal's table, shared by each set of tables installed; none for English.
    std::shared_ptr<const QTranslator> m_terminal;
    std::unique_ptr<QTranslator> m_translator;
    std::optional<QString> m_applied;
    bool m_started = false;
};
