#pragma once

#include "Platform/VolumeStatistics.h"
#include "Samplers/SystemRoot.h"

#include <QLocale>
#include <QString>

#include <cstdint>

// The capacity of the root volume, read on slow ticks.
class DiskInfo final {
public:
    // The volume asked about is the one holding the root itself.
    explicit DiskInfo(SystemRoot root = SystemRoot(), const VolumeStatistics& volumes = VolumeStatistics::system(),
        const QLocale& locale = QLocale::system());

    static DiskInfo& shared();

    // Reads the volume; a failed read keeps the previous values.
    void update();

    // Used share in percent, at most 99.9.
    double percentage() const { return m_percentage; }
    const QString& total() const { return m_total; }
    const QString& free() const { return m_free; }
    const QString& used() const { return m_used; }

    // A decimal byte count as "494.38 GB": the number always with a point and at least one
    // fraction digit ("1.0 TB"), whatever the locale wrote.
    static QString convertByteData(std::int64_t byteCount, const QLocale& locale);

private:
    SystemRoot m_root;
    const VolumeStatistics& m_volumes;
    QLocale m_locale;
    double m_percentage = 0;
    QString m_total = QStringLiteral("N/D");
    QString m_free = QStringLiteral("N/D");
    QString m_used = QStringLiteral("N/D");
};
