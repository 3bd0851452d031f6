#include "Core/MonitorComponentKind.h"

#include "Core/Color.h"
#include "Core/L10n.h"

namespace {

struct KindEntry {
    const char* rawValue;
    const char* title;
    bool titleLookedUp;
    const char* menuBarTitle;
    bool menuBarTitleLookedUp;
    const char* subtitle;
    const char* symbol;
    const char* tint;
    MonitorComponentCategory category;
};

using C = MonitorComponentCategory;

// In the order of the enumeration.
constexpr KindEntry kKinds[] = {
    {"cpu", "CPU", false, "CPU", false, "处理器负载", "cpu", "4C8DFF", C::system},
    {"memory", "内存", true, "内存", true, "内存压力", "memorychip", "A56BEB", C::system},
    {"disk", "磁盘", true, "磁盘", true, "系统盘占用", "internaldrive", "FF9A52", C::system},
    {"battery", "电量", true, "电量", true, "续航与健康", "battery.100.bolt", "38B887", C::system},
    {"network", "网络", true, "网络", true, "实时吞吐", "arrow.up.arrow.down", "28A8B8", C::system},
    {"fan", "散热", true, "散热", true, "风扇与热状态", "fanblades.fill", "57A6C8", C::system},
    {"agentTokens", "Agent Token", true, "Token", false, "8 个本地 Agent", "sparkles", "FF6B5E", C::agents},
    {"agentLimits", "使用额度", true, "使用额度", true, "Codex 时间窗口", "gauge.with.dots.needle.50percent",
        "7668E8", C::agents},
    {"wifi", "Wi-Fi", false, "Wi-Fi", false, "网络连接", "wifi", "28A8B8", C::system},
    {"audio", "声音", true, "声音", true, "耳机与声音输出", "headphones", "A56BEB", C::system},
};

static_assert(std::size(kKinds) == allMonitorComponentKinds.size());

const KindEntry& entry(MonitorComponentKind kind)
{
    return kKinds[static_cast<int>(kind)];
}

QString text(const char* utf8, bool lookedUp)
{
    const QString source = QString::fromUtf8(utf8);
    return lookedUp ? L10n::string(source) : source;
}

} // namespace

std::optional<MonitorComponentKind> monitorComponentKindFromRawValue(QStringView rawValue)
{
    for (const MonitorComponentKind kind : allMonitorComponentKinds) {
        if (rawValue == QLatin1String(entry(kind).rawValue))
            return kind;
    }
    return std::nullopt;
}

std::optional<MonitorComponentCategory> monitorComponentCategoryFromRawValue(QStringView rawValue)
{
    for (const MonitorComponentCategory category : allMonitorComponentCategories) {
        if (rawValue == ::rawValue(category))
            return category;
    }
    return std::nullopt;
}

QString rawValue(MonitorComponentKind kind)
{
    return QString::fromLatin1(entry(kind).rawValue);
}

QString title(MonitorComponentKind kind)
{
    return text(entry(kind).title, entry(kind).titleLookedUp);
}

QString menuBarTitle(MonitorComponentKind kind)
{
    return text(entry(kind).menuBarTitle, entry(kind).menuBarTitleLookedUp);
}

QString subtitle(MonitorComponentKind kind)
{
    return L10n::string(QString::fromUtf8(entry(kind).subtitle));
}

QString symbol(MonitorComponentKind kind)
{
    return QString::fromLatin1(entry(kind).symbol);
}

QColor tint(MonitorComponentKind kind)
{
    return Color::fromHex(QString::fromLatin1(entry(kind).tint));
}

MonitorComponentCategory category(MonitorComponentKind kind)
{
    return entry(kind).category;
}

QString rawValue(MonitorComponentCategory category)
{
    switch (category) {
    case MonitorComponentCategory::system:
        return QStringLiteral("system");
    case MonitorComponentCategory::agents:
        return QStringLiteral("agents");
    }
    return QString();
}

QString title(MonitorComponentCategory category)
{
    switch (category) {
    case MonitorComponentCategory::system:
        return L10n::string(QStringLiteral("系统资源"));
    case MonitorComponentCategory::agents:
        return L10n::string(QStringLiteral("Agent 用量"));
    }
    return QString();
}
