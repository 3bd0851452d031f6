#include "Core/SystemReason.h"

#include "Core/L10n.h"

#include <cerrno>
#include <cstring>

namespace SystemReason {

QString text(int error)
{
    switch (error) {
    case ENOENT:
        return L10n::string(QStringLiteral("没有这个文件或文件夹"));
    case ENOTDIR:
        return L10n::string(QStringLiteral("不是文件夹"));
    case EACCES:
    case EPERM:
        return L10n::string(QStringLiteral("没有权限"));
    case EROFS:
        return L10n::string(QStringLiteral("只读文件系统"));
    case ENOSPC:
        return L10n::string(QStringLiteral("磁盘已满"));
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace SystemReason
