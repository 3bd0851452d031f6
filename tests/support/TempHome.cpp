#include "support/TempHome.h"

#include "Core/UserDefaults.h"
#if !defined(MORROWDIAL_TESTS_WITHOUT_WINDOWS)
#include "UI/Appearance.h"
#endif

#include <QDir>

#include <ctime>

namespace {

std::optional<QByteArray> readEnv(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void restoreEnv(const QByteArray& name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name.constData(), *value);
    else
        qunsetenv(name.constData());
}

} // namespace

TempHome::TempHome()
{
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"};
    for (const char* name : names)
        m_saved[QByteArray(name)] = readEnv(name);
    QDir().mkpath(home());
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(cacheHome());
    QDir().mkpath(m_dir.path() + QStringLiteral("/state"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/share"));
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/state")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.path() + QStringLiteral("/share")));
    UserDefaults::resetSharedInstances();
#if !defined(MORROWDIAL_TESTS_WITHOUT_WINDOWS)
    // The shared appearance follows the settings of this home, not those of the first test.
    AppearanceManager::followNewStandardSettings();
#endif
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved)
        restoreEnv(name, value);
    UserDefaults::resetSharedInstances();
#if !defined(MORROWDIAL_TESTS_WITHOUT_WINDOWS)
    AppearanceManager::followNewStandardSettings();
#endif
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name)
    , m_old(readEnv(name))
{
    qputenv(name, value);
    if (m_name == "TZ")
        ::tzset();
}

ScopedEnv::~ScopedEnv()
{
    restoreEnv(m_name, m_old);
    if (m_name == "TZ")
        ::tzset();
}
