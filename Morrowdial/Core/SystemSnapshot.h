#pragma once

#include "Core/L10n.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One sample of the machine as the interface shows it. Fractions are 0 to 1; texts are already
// formatted by the samplers. "正在采样" marks a value whose first sample is still being taken,
// "—" a value that is not available. Every field has its initial value as default, so a
// designated initialiser may leave any of them out.
struct SystemSnapshot {
    double cpuUsage = 0;
    QString cpuUser = L10n::string(QStringLiteral("正在采样"));
    QString cpuSystem = L10n::string(QStringLiteral("正在采样"));
    double memoryUsage = 0;
    QString memoryApp = QStringLiteral("—");
    QString memoryWired = QStringLiteral("—");
    QString memoryCompressed = QStringLiteral("—");
    double diskUsage = 0;
    QString diskUsed = QStringLiteral("—");
    QString diskFree = QStringLiteral("—");
    QString diskTotal = QStringLiteral("—");
    std::optional<double> batteryLevel;
    QString batteryTime = QStringLiteral("—");
    QString batteryCycles = QStringLiteral("—");
    QString batteryTemperature = QStringLiteral("—");
    QString batteryState = QStringLiteral("—");
    bool batteryIsCharging = false;
    bool batteryACPowered = false;
    std::optional<qint64> batteryFullChargeCapacity;
    std::optional<qint64> batteryDesignCapacity;
    // A percentage of the design capacity, not a fraction.
    std::optional<double> batteryHealth;
    QString uploadSpeed = L10n::string(QStringLiteral("正在采样"));
    QString downloadSpeed = L10n::string(QStringLiteral("正在采样"));
    QString networkIP = QStringLiteral("—");
    double uploadBytesPerSecond = 0;
    double downloadBytesPerSecond = 0;
    std::optional<qint64> fanRPM;
    QString thermalState = L10n::string(QStringLiteral("正常"));
    std::optional<double> sensorTemperature;
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();
};
