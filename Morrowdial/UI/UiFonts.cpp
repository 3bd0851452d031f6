#include "UI/UiFonts.h"

#include "Core/L10n.h"

#include <QStringList>

namespace {

QFont make(const QStringList& families, qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

namespace UiFonts {

QFont sans(qreal pixelSize, QFont::Weight weight)
{
    // Quotes, dashes and middle dots take the form of the first family that has them, and the
    // CJK face draws them full-width: right in Chinese text, wrong in English.
    static const QStringList chineseFirst{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
                                          QStringLiteral("DejaVu Sans")};
    static const QStringList latinFirst{QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                                        QStringLiteral("Noto Sans CJK SC")};
    return make(L10n::tableLanguage() == QLatin1String("zh-Hans") ? chineseFirst : latinFirst, pixelSize, weight);
}

QFont figures(qreal pixelSize, QFont::Weight weight)
{
    // DejaVu Sans draws every digit at one width; the CJK face supplies any Chinese text.
    return make({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")}, pixelSize, weight);
}

QFont mono(qreal pixelSize, QFont::Weight weight)
{
    QFont font = make({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")}, pixelSize, weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace UiFonts
