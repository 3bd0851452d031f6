// Arbitrary bytes as the settings file: loaded, read through every getter, then written again.
// A file the store writes must always load again with the value it wrote.
#include "Core/UserDefaults.h"

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    folder.clear();
    folder.write(QStringLiteral("settings.json"), data, size);
    const QString path = folder.file(QStringLiteral("settings.json"));

    UserDefaults defaults(path, UserDefaults::Sync::NoSync);
    defaults.registerDefaults({{QStringLiteral("settings.refreshInterval"), 2.0}});
    const std::optional<QVariantMap> domain = defaults.persistentDomain();
    QStringList keys = domain ? domain->keys() : QStringList();
    keys << QStringLiteral("settings.refreshInterval") << QStringLiteral("monitor.snapshot.v1");
    for (const QString& key : keys) {
        (void)defaults.value(key);
        (void)defaults.contains(key);
        (void)defaults.boolValue(key);
        (void)defaults.doubleValue(key);
        (void)defaults.integerValue(key);
        (void)defaults.string(key);
        (void)defaults.data(key);
    }

    const QString key = QStringLiteral("fuzz.written");
    if (defaults.setString(key, QStringLiteral("value")) && defaults.lastWriteSucceeded()) {
        UserDefaults again(path, UserDefaults::Sync::NoSync);
        FUZZ_REQUIRE(again.persistentDomain().has_value());
        FUZZ_REQUIRE(again.stringValue(key) == QStringLiteral("value"));
        if (domain)
            FUZZ_REQUIRE(again.persistentDomain()->size() >= domain->size());
    }
    defaults.reload();
    return 0;
}
