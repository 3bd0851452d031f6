#include "UI/ControlText.h"

namespace ControlText {

QString literal(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace ControlText
