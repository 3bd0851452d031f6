#include "Core/MenuBarMetrics.h"

#include "Core/L10n.h"

#include <QStringList>

#include <algorithm>

namespace {

// The platform's "whitespaces" set: space separators and the tab, but no line breaks.
bool isSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView piece)
{
    while (!piece.isEmpty() && isSpace(piece.front()))
        piece = piece.sliced(1);
    while (!piece.isEmpty() && isSpace(piece.back()))
        piece.chop(1);
    return piece;
}

bool isSupported(MonitorComponentKind kind)
{
    return std::find(MenuBarMetrics::supported.begin(), MenuBarMetrics::supported.end(), kind)
        != MenuBarMetrics::supported.end();
}

} // namespace

namespace MenuBarMetrics {

QList<MonitorComponentKind> parse(const std::optional<QString>& text)
{
    const QString source = text.value_or(QStringLiteral("cpu"));
    QList<MonitorComponentKind> result;
    for (const QStringView rawPiece : QStringView(source).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringView piece = trimmed(rawPiece);
        const std::optional<MonitorComponentKind> kind = piece == QLatin1String("tokens")
            ? std::optional(MonitorComponentKind::agentTokens)
            : monitorComponentKindFromRawValue(piece);
        if (kind && isSupported(*kind) && !result.contains(*kind))
            result.append(*kind);
    }
    return result;
}

QString encode(const QList<MonitorComponentKind>& kinds)
{
    QStringList pieces;
    for (const MonitorComponentKind kind : supported) {
        if (kinds.contains(kind))
            pieces.append(rawValue(kind));
    }
    if (pieces.isEmpty())
        return QStringLiteral("icon");
    return pieces.join(QLatin1Char(','));
}

QString summary(const QList<MonitorComponentKind>& kinds)
{
    if (kinds.isEmpty())
        return L10n::string(QStringLiteral("仅图标"));
    QStringList titles;
    titles.reserve(kinds.size());
    for (const MonitorComponentKind kind : kinds)
        titles.append(menuBarTitle(kind));
    return titles.join(QStringLiteral(" · "));
}

} // namespace MenuBarMetrics
