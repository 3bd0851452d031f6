#include "Core/AppVersion.h"

#ifndef MORROWDIAL_MARKETING_VERSION
#define MORROWDIAL_MARKETING_VERSION ""
#endif
#ifndef MORROWDIAL_BUILD_NUMBER
#define MORROWDIAL_BUILD_NUMBER ""
#endif
#ifndef MORROWDIAL_WEB_HOST
#define MORROWDIAL_WEB_HOST "morrowdial.qvr.com"
#endif

namespace AppVersion {

QString valueOrDash(const char* value)
{
    if (!value)
        return QStringLiteral("—");
    return QString::fromUtf8(value);
}

QString marketingVersion()
{
    static const QString value = [] {
        const QString v = valueOrDash(MORROWDIAL_MARKETING_VERSION);
        return v.isEmpty() ? QStringLiteral("—") : v;
    }();
    return value;
}

QString buildNumber()
{
    static const QString value = [] {
        const QString v = valueOrDash(MORROWDIAL_BUILD_NUMBER);
        return v.isEmpty() ? QStringLiteral("—") : v;
    }();
    return value;
}

QString diagnosticDisplay()
{
    return marketingVersion() + QStringLiteral(" (") + buildNumber() + QLatin1Char(')');
}

QString webHost()
{
    return QStringLiteral(MORROWDIAL_WEB_HOST);
}

} // namespace AppVersion
