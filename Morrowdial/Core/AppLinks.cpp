#include "Core/AppLinks.h"

#include "Core/AppVersion.h"

#include <QDesktopServices>

namespace AppLinks {

QUrl privacyPolicy()
{
    static const QUrl url(QStringLiteral("https://") + AppVersion::webHost() + QStringLiteral("/privacy/"));
    return url;
}

QUrl support()
{
    static const QUrl url(QStringLiteral("https://") + AppVersion::webHost() + QStringLiteral("/support/"));
    return url;
}

bool open(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace AppLinks
