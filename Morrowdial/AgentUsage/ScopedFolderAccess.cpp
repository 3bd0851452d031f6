#include "AgentUsage/ScopedFolderAccess.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ReadabilityGate final : public FolderAccessGate {
public:
    bool startAccessing(const QString& folder) override
    {
        const QByteArray path = QFile::encodeName(folder);
        struct stat info {};
        return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)
               && ::access(path.constData(), R_OK | X_OK) == 0;
    }
    void stopAccessing(const QString&) override {}
};

} // namespace

std::shared_ptr<FolderAccessGate> FolderAccessGate::readability()
{
    static const auto gate = std::make_shared<ReadabilityGate>();
    return gate;
}
