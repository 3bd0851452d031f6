#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// Which folder a path names right now: device and inode, links followed.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;

    // Nothing when the path cannot be examined or is not a directory.
    static std::optional<FolderIdentity> of(const QString& path);
};

// The stored grant for a folder the user chose: the path as chosen (cleaned, links kept, since
// the catalogue checks the folder's own name and ~/.claude may be a link) and the folder it
// named then. Kept as data under the agent's bookmark key.
struct FolderBookmark {
    QString path;
    FolderIdentity identity;
    friend bool operator==(const FolderBookmark&, const FolderBookmark&) = default;

    // The record of the folder `path` names now; nothing when it names no readable directory
    // entry.
    static std::optional<FolderBookmark> create(const QString& path);
    // Nothing when the bytes are not a record this program wrote.
    static std::optional<FolderBookmark> decode(const QByteArray& data);
    QByteArray encode() const;

    // An absolute path with "." and ".." and doubled slashes removed; links are not resolved.
    static QString cleanedPath(const QString& path);
};

// Whether the folder can be read and listed, the stand-in for entering a folder's scope.
bool folderIsReadableAndListable(const QString& path);
