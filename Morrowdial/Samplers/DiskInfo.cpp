#include "Samplers/DiskInfo.h"

#include "Samplers/ByteCountFormatter.h"
#include "Samplers/SamplerText.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

DiskInfo::DiskInfo(SystemRoot root, const VolumeStatistics& volumes, const QLocale& locale)
    : m_root(std::move(root))
    , m_volumes(volumes)
    , m_locale(locale)
{
}

DiskInfo& DiskInfo::shared()
{
    static DiskInfo instance;
    return instance;
}

void DiskInfo::update()
{
    const auto capacity = m_volumes.capacity(m_root.path(""));
    if (!capacity)
        return;
    const std::int64_t used = capacity->total - capacity->available;
    const double share = double(used) * 100.0 / double(capacity->total);
    // An empty volume's 0/0 is not a number and reads as full, like a full one.
    m_percentage = std::isnan(share) ? 99.9 : SamplerText::roundedToHundredths(std::min(share, 99.9));
    m_total = convertByteData(capacity->total, m_locale);
    m_free = convertByteData(capacity->available, m_locale);
    m_used = convertByteData(used, m_locale);
}

QString DiskInfo::convertByteData(std::int64_t byteCount, const QLocale& locale)
{
    const QString text = ByteCountFormatter::format(byteCount, ByteCountFormatter::Style::Decimal,
        ByteCountFormatter::AllUnits, locale);
    const QStringList pieces = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString numberText = pieces.isEmpty() ? QString() : pieces.first();
    // The number is read back in the locale that wrote it, so that a decimal comma or another
    // script's digits (Arabic-Indic, say) do not read as 0; a plain point reading is the fallback.
    bool ok = false;
    double number = locale.toDouble(numberText, &ok);
    if (!ok)
        number = QString(numberText).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        number = 0;
    const QString unit = pieces.size() > 1 ? pieces.at(1) : QString();
    return QString::fromStdString(SamplerText::shortestDecimal(number)) + QLatin1Char(' ') + unit;
}
