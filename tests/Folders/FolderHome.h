#pragma once

#include "AgentUsage/AgentLogAccessManager.h"
#include "AgentUsage/FolderBookmark.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

// A temporary home with the agents' folders made on demand, and the interface language fixed so
// texts compare the same on every machine.
class FolderHome : public TempHome {
public:
    explicit FolderHome(const QString& language = QStringLiteral("zh-Hans"))
    {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, language);
    }

    QString at(const QString& relative) const { return home() + QLatin1Char('/') + relative; }
    QString mkdir(const QString& relative) const
    {
        QDir().mkpath(at(relative));
        return at(relative);
    }
    QString write(const QString& relative, const QByteArray& contents = {}) const
    {
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile file(at(relative));
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
        return at(relative);
    }

    // A Codex folder with its sessions folder, the smallest folder Codex accepts.
    QString makeCodex(const QString& relative = QStringLiteral(".codex")) const
    {
        mkdir(relative + QStringLiteral("/sessions"));
        return at(relative);
    }

    // Stores a grant for `folder` as a connect of an earlier run would have.
    static void storeGrant(AgentLogProvider provider, const QString& folder)
    {
        const std::optional<FolderBookmark> bookmark = FolderBookmark::create(folder);
        if (bookmark)
            UserDefaults::standard().setData(provider.bookmarkKey(), bookmark->encode());
    }
    static std::optional<FolderBookmark> storedGrant(AgentLogProvider provider)
    {
        const std::optional<QByteArray> data = UserDefaults::standard().data(provider.bookmarkKey());
        return data ? FolderBookmark::decode(*data) : std::nullopt;
    }
};
