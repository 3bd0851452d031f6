#pragma once

#include "Samplers/BatteryInfo.h"
#include "Samplers/CpuInfo.h"
#include "Samplers/DiskInfo.h"
#include "Samplers/FanInfo.h"
#include "Samplers/MemoryInfo.h"
#include "Samplers/NetworkInfo.h"
#include "Samplers/SystemRoot.h"
#include "Samplers/ThermalInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// A laptop's /sys/class/power_supply and /sys/class/thermal, written at run time into a
// temporary folder: two system batteries, the AC adapter, a wireless mouse's battery, four
// thermal zones with two trip points each and four cooling devices beside them. The development
// machine has no battery and no thermal zone, so the laptop's share of a tick is measured on
// this copy. Regular files answer faster than a real battery driver does: the figures are a
// lower bound for that share.
class LaptopTree {
public:
    LaptopTree()
    {
        write("sys/class/power_supply/AC/uevent", "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n");
        for (const char* name : {"BAT0", "BAT1"}) {
            write(QStringLiteral("sys/class/power_supply/%1/uevent").arg(QLatin1String(name)),
                QByteArray("POWER_SUPPLY_NAME=") + name
                    + "\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_PRESENT=1\n"
                      "POWER_SUPPLY_TECHNOLOGY=Li-poly\nPOWER_SUPPLY_CYCLE_COUNT=400\n"
                      "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11550000\nPOWER_SUPPLY_VOLTAGE_NOW=12000000\n"
                      "POWER_SUPPLY_POWER_NOW=9000000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN=57000000\n"
                      "POWER_SUPPLY_ENERGY_FULL=50000000\nPOWER_SUPPLY_ENERGY_NOW=30000000\n"
                      "POWER_SUPPLY_CAPACITY=60\nPOWER_SUPPLY_CAPACITY_LEVEL=Normal\n"
                      "POWER_SUPPLY_MODEL_NAME=5B10W13930\nPOWER_SUPPLY_MANUFACTURER=SMP\n"
                      "POWER_SUPPLY_SERIAL_NUMBER=1234\n");
        }
        write("sys/class/power_supply/hidpp_battery_0/uevent",
            "POWER_SUPPLY_NAME=hidpp_battery_0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\n"
            "POWER_SUPPLY_CAPACITY=40\n");
        for (int zone = 0; zone < 4; ++zone) {
            const QString folder = QStringLiteral("sys/class/thermal/thermal_zone%1/").arg(zone);
            write(folder + QStringLiteral("temp"), "48000\n");
            write(folder + QStringLiteral("type"), "x86_pkg_temp\n");
            write(folder + QStringLiteral("trip_point_0_type"), "critical\n");
            write(folder + QStringLiteral("trip_point_0_temp"), "105000\n");
            write(folder + QStringLiteral("trip_point_1_type"), "passive\n");
            write(folder + QStringLiteral("trip_point_1_temp"), "95000\n");
            write(QStringLiteral("sys/class/thermal/cooling_device%1/cur_state").arg(zone), "0\n");
        }
    }
    SystemRoot root() const { return SystemRoot(m_dir.path()); }

private:
    void write(const QString& relative, const QByteArray& contents)
    {
        const QString full = m_dir.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
    }
    QTemporaryDir m_dir;
};

// The samplers of one tick over this machine's /proc and /sys, with the power supplies and
// thermal zones under `powerAndThermal` (a LaptopTree's root, or this machine's).
struct SamplerSet {
    explicit SamplerSet(const SystemRoot& powerAndThermal = SystemRoot())
        : battery(powerAndThermal)
        , thermal(powerAndThermal)
    {
    }

    CpuInfo cpu;
    MemoryInfo memory;
    NetworkInfo network;
    DiskInfo disk;
    BatteryInfo battery;
    FanInfo fan;
    ThermalInfo thermal;
};
