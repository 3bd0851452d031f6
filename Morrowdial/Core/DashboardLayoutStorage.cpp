#include "Core/DashboardLayoutStorage.h"

#include "Core/SettingsKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

namespace {

using K = MonitorComponentKind;
using S = DashboardCardSize;

const QString kLegacyQuickStatusKind = QStringLiteral("quickStatus");

// A stored card as first read: the kind stays free text so that unknown kinds and the legacy
// "quickStatus" card can be read at all.
struct StoredCard {
    QString kind;
    DashboardCardSize size;
    bool isEnabled;
};

// Nothing when the data is not an array of complete, well-typed cards: one bad element rejects
// the whole stored layout.
std::optional<QList<StoredCard>> decodeStoredCards(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;

    QList<StoredCard> cards;
    const QJsonArray array = document.array();
    cards.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue kind = object.value(QLatin1String("kind"));
        const QJsonValue size = object.value(QLatin1String("size"));
        const QJsonValue isEnabled = object.value(QLatin1String("isEnabled"));
        if (!kind.isString() || !size.isString() || !isEnabled.isBool())
            return std::nullopt;
        const std::optional<DashboardCardSize> cardSize = dashboardCardSizeFromRawValue(size.toString());
        if (!cardSize)
            return std::nullopt;
        cards.append(StoredCard{kind.toString(), *cardSize, isEnabled.toBool()});
    }
    return cards;
}

QList<StoredCard> storedCardsOrEmpty(const std::optional<QByteArray>& data)
{
    if (!data)
        return {};
    return decodeStoredCards(*data).value_or(QList<StoredCard>{});
}

bool containsKind(const DashboardLayout& layout, MonitorComponentKind kind)
{
    for (const DashboardCardConfig& card : layout) {
        if (card.kind == kind)
            return true;
    }
    return false;
}

bool hasEnabledConnectionOrAudio(const DashboardLayout& layout)
{
    for (const DashboardCardConfig& card : layout) {
        if (card.isEnabled && (card.kind == K::wifi || card.kind == K::audio))
            return true;
    }
    return false;
}

const QString& storageKey(ComponentPlacement placement)
{
    return placement == ComponentPlacement::dashboard ? SettingsKeys::dashboardLayout : SettingsKeys::menuBarLayout;
}

} // namespace

namespace DashboardLayoutStorage {

DashboardLayout defaultLayout(ComponentPlacement placement)
{
    switch (placement) {
    case ComponentPlacement::dashboard:
        return {
            {K::agentTokens, S::large, true},
            {K::agentLimits, S::large, true},
            {K::cpu, S::small, true},
            {K::memory, S::small, true},
            {K::battery, S::small, true},
            {K::disk, S::small, true},
            {K::network, S::large, true},
            {K::fan, S::small, true},
            {K::wifi, S::small, false},
            {K::audio, S::small, false},
        };
    case ComponentPlacement::menuBar:
        return {
            {K::agentTokens, S::large, true},
            {K::cpu, S::small, true},
            {K::memory, S::small, true},
            {K::battery, S::small, true},
            {K::agentLimits, S::small, true},
            {K::disk, S::large, false},
            {K::network, S::large, false},
            {K::fan, S::small, false},
            {K::wifi, S::small, false},
            {K::audio, S::small, false},
        };
    }
    return {};
}

DashboardLayout load(const std::optional<QByteArray>& data, ComponentPlacement placement)
{
    if (!data)
        return defaultLayout(placement);
    const std::optional<QList<StoredCard>> stored = decodeStoredCards(*data);
    if (!stored || stored->isEmpty())
        return defaultLayout(placement);

    QSet<QString> storedKinds;
    for (const StoredCard& card : *stored)
        storedKinds.insert(card.kind);

    DashboardLayout expanded;
    for (const StoredCard& card : *stored) {
        if (card.kind == kLegacyQuickStatusKind) {
            // Explicitly stored Wi-Fi or audio cards win over the legacy card's expansion.
            if (!storedKinds.contains(rawValue(K::wifi)))
                expanded.append({K::wifi, card.size, card.isEnabled});
            if (!storedKinds.contains(rawValue(K::audio)))
                expanded.append({K::audio, card.size, card.isEnabled});
        } else if (const auto kind = monitorComponentKindFromRawValue(card.kind)) {
            expanded.append({*kind, card.size, card.isEnabled});
        }
    }

    DashboardLayout layout;
    for (const DashboardCardConfig& card : expanded) {
        if (!containsKind(layout, card.kind))
            layout.append(card);
    }
    for (const DashboardCardConfig& card : defaultLayout(placement)) {
        if (!containsKind(layout, card.kind))
            layout.append(card);
    }
    return layout;
}

QByteArray encode(const DashboardLayout& layout)
{
    // Written by hand because QJsonObject sorts its members; the stored order is kind, size,
    // isEnabled. Raw values are plain ASCII words, so nothing needs escaping.
    QByteArray json("[");
    for (qsizetype i = 0; i < layout.size(); ++i) {
        const DashboardCardConfig& card = layout.at(i);
        if (i > 0)
            json += ',';
        json += R"({"kind":")";
        json += rawValue(card.kind).toLatin1();
        json += R"(","size":")";
        json += rawValue(card.size).toLatin1();
        json += R"(","isEnabled":)";
        json += card.isEnabled ? "true" : "false";
        json += '}';
    }
    json += ']';
    return json;
}

void migrateLegacyQuickStatus(UserDefaults& defaults)
{
    for (const ComponentPlacement placement : {ComponentPlacement::dashboard, ComponentPlacement::menuBar}) {
        const QString& key = storageKey(placement);
        const std::optional<QByteArray> data = defaults.data(key);
        const QList<StoredCard> stored = storedCardsOrEmpty(data);

        const bool considersLegacySwitch = placement == ComponentPlacement::menuBar
            && defaults.value(SettingsKeys::quickStatusPanel).isValid();
        bool hasQuickStatusCard = false;
        for (const StoredCard& card : stored)
            hasQuickStatusCard = hasQuickStatusCard || card.kind == kLegacyQuickStatusKind;

        if (!hasQuickStatusCard && !considersLegacySwitch)
            continue;

        DashboardLayout layout = load(data, placement);
        if (considersLegacySwitch && !hasQuickStatusCard) {
            const bool legacyOn = defaults.boolValue(SettingsKeys::quickStatusPanel);
            for (const K kind : {K::wifi, K::audio}) {
                bool namedExplicitly = false;
                for (const StoredCard& card : stored)
                    namedExplicitly = namedExplicitly || card.kind == rawValue(kind);
                if (namedExplicitly)
                    continue;
                for (DashboardCardConfig& card : layout) {
                    if (card.kind == kind)
                        card.isEnabled = legacyOn;
                }
            }
        }
        defaults.setData(key, encode(layout));
    }
    defaults.remove(SettingsKeys::quickStatusPanel);
}

bool hasConnectionOrAudioCards(const UserDefaults& defaults)
{
    if (hasEnabledConnectionOrAudio(load(defaults.data(SettingsKeys::dashboardLayout), ComponentPlacement::dashboard)))
        return true;
    return hasEnabledConnectionOrAudio(load(defaults.data(SettingsKeys::menuBarLayout), ComponentPlacement::menuBar));
}

} // namespace DashboardLayoutStorage
