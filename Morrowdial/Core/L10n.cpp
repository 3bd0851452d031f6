#include "Core/L10n.h"

#include "Core/AppLanguage.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QTranslator>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr const char* kContext = "Morrowdial";
const QString kTableFolder = QStringLiteral(":/i18n");
const QString kEnglish = QStringLiteral("en");
const QString kSimplifiedChinese = QStringLiteral("zh-Hans");

using TableList = std::vector<std::unique_ptr<QTranslator>>;

// Loaded tables are never changed or dropped once published, so lookups read them without the
// lock; the lock only guards loading.
class Tables {
public:
    const TableList& forLanguage(const QString& language)
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_byLanguage.find(language);
        if (it == m_byLanguage.end())
            it = m_byLanguage.insert(language, load(language));
        return *it.value();
    }

private:
    static std::shared_ptr<TableList> load(const QString& language)
    {
        auto tables = std::make_shared<TableList>();
        const QStringList files = QDir(kTableFolder).entryList(
            {language + QStringLiteral("_*.qm")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(kTableFolder + QLatin1Char('/') + file))
                tables->push_back(std::move(translator));
        }
        return tables;
    }

    QMutex m_mutex;
    QHash<QString, std::shared_ptr<TableList>> m_byLanguage;
};

Tables& tables()
{
    // Never destroyed: lookups may still run on a worker thread while the program exits.
    static Tables* instance = new Tables;
    return *instance;
}

// ---- Filling formats -------------------------------------------------------------------------

struct Placeholder {
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;
    int position = -1; // 1-based, from "%n$"
    char conversion = 0;
};

constexpr int kMaxWidth = 1000;
constexpr int kMaxPrecision = 100;

// Reads a decimal number at `i`, capped so that a stray pattern cannot ask for huge paddings.
int readNumber(const QString& pattern, qsizetype& i, int cap)
{
    int value = 0;
    while (i < pattern.size() && pattern.at(i).isDigit() && pattern.at(i).unicode() < 128) {
        value = std::min(cap, value * 10 + (pattern.at(i).unicode() - '0'));
        ++i;
    }
    return value;
}

// Parses the placeholder whose "%" is at `start`; on success `end` is the index after it.
bool parsePlaceholder(const QString& pattern, qsizetype start, Placeholder& out, qsizetype& end)
{
    qsizetype i = start + 1;
    const auto at = [&](qsizetype k) { return k < pattern.size() ? pattern.at(k).unicode() : char16_t(0); };

    // "%n$": a digit run ended by '$'.
    qsizetype j = i;
    while (at(j) >= '0' && at(j) <= '9')
        ++j;
    if (j > i && at(j) == '$' && at(i) != '0') {
        out.position = readNumber(pattern, i, 1'000'000);
        ++i; // '$'
    }
    for (bool more = true; more;) {
        switch (at(i)) {
        case '-': out.leftAlign = true; ++i; break;
        case '+': out.plusSign = true; ++i; break;
        case ' ': out.spaceSign = true; ++i; break;
        case '0': out.zeroPad = true; ++i; break;
        case '#': case '\'': ++i; break;
        default: more = false;
        }
    }
    out.width = readNumber(pattern, i, kMaxWidth);
    if (at(i) == '.') {
        ++i;
        out.precision = readNumber(pattern, i, kMaxPrecision);
    }
    while (at(i) == 'l' || at(i) == 'h' || at(i) == 'q' || at(i) == 'z' || at(i) == 'j' || at(i) == 't' || at(i) == 'L')
        ++i;
    switch (at(i)) {
    case '@': case 'd': case 'i': case 'u': case 'f': case 'F':
        out.conversion = char(at(i));
        end = i + 1;
        return true;
    default:
        return false;
    }
}

// A double as a 64-bit integer: truncated toward zero like a cast, but saturated at the limits and
// with NaN as 0, where a plain cast would be undefined.
std::int64_t toInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

QString shortestDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Pads a rendered number: zeros go between the sign and the digits, spaces outside.
QString pad(const QString& sign, const QString& digits, const Placeholder& p, bool zeroAllowed)
{
    const qsizetype length = sign.size() + digits.size();
    if (p.width <= length)
        return sign + digits;
    const qsizetype fill = p.width - length;
    if (p.leftAlign)
        return sign + digits + QString(fill, QLatin1Char(' '));
    if (p.zeroPad && zeroAllowed)
        return sign + QString(fill, QLatin1Char('0')) + digits;
    return QString(fill, QLatin1Char(' ')) + sign + digits;
}

QString signFor(bool negative, const Placeholder& p)
{
    if (negative)
        return QStringLiteral("-");
    if (p.plusSign)
        return QStringLiteral("+");
    if (p.spaceSign)
        return QStringLiteral(" ");
    return QString();
}

QString renderInteger(std::uint64_t magnitude, bool negative, const Placeholder& p)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    QString digits = QString::fromLatin1(buffer, result.ptr - buffer);
    if (p.precision == 0 && magnitude == 0)
        digits.clear();
    else if (p.precision > digits.size())
        digits.prepend(QString(p.precision - digits.size(), QLatin1Char('0')));
    // As in printf, a precision turns the zero flag off for integers.
    return pad(signFor(negative, p), digits, p, p.precision < 0);
}

QString renderFixed(double value, const Placeholder& p)
{
    const int precision = p.precision < 0 ? 6 : p.precision;
    if (!std::isfinite(value)) {
        const QString text = std::isnan(value) ? QStringLiteral("nan") : QStringLiteral("inf");
        return pad(signFor(std::signbit(value) && !std::isnan(value), p), text, p, false);
    }
    // to_chars rounds the exact binary value like printf in the C locale (1.25 -> "1.2") and
    // never consults the process locale.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return shortestDouble(value);
    QString digits = QString::fromLatin1(buffer, result.ptr - buffer);
    return pad(signFor(std::signbit(value), p), digits, p, true);
}

QString render(const L10n::FormatArg& arg, const Placeholder& p)
{
    const auto& value = arg.value();
    if (const auto* text = std::get_if<QString>(&value)) {
        // Text given for a number is shown as it is rather than misread.
        return p.width > text->size() ? pad(QString(), *text, p, false) : *text;
    }
    switch (p.conversion) {
    case '@': {
        const QString text = std::holds_alternative<std::int64_t>(value)
            ? QString::number(std::get<std::int64_t>(value))
            : shortestDouble(std::get<double>(value));
        return pad(QString(), text, p, false);
    }
    case 'd':
    case 'i': {
        const std::int64_t n = std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value)
                                                                             : toInteger(std::get<double>(value));
        const std::uint64_t magnitude = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
        return renderInteger(magnitude, n < 0, p);
    }
    case 'u': {
        const std::int64_t n = std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value)
                                                                             : toInteger(std::get<double>(value));
        return renderInteger(std::uint64_t(n), false, p);
    }
    default: { // 'f', 'F'
        const double d = std::holds_alternative<double>(value) ? std::get<double>(value)
                                                               : double(std::get<std::int64_t>(value));
        return renderFixed(d, p);
    }
    }
}

} // namespace

namespace L10n {

QString systemTableLanguage(const QStringList& uiLanguages)
{
    for (const QString& tag : uiLanguages) {
        const QString language = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (language == QStringLiteral("zh"))
            return kSimplifiedChinese;
        if (language == QStringLiteral("en"))
            return kEnglish;
    }
    return kEnglish;
}

QString tableLanguage()
{
    switch (AppLanguage::selected().value()) {
    case AppLanguage::english:
        return kEnglish;
    case AppLanguage::simplifiedChinese:
        return kSimplifiedChinese;
    case AppLanguage::system:
        break;
    }
    return systemTableLanguage(QLocale::system().uiLanguages());
}

namespace {

// `count` picks the singular or plural form of an entry that has both (English "1 session",
// "2 sessions"); -1 for a text without a count.
QString lookup(const QString& key, int count)
{
    if (key.isEmpty())
        return key;
    const QByteArray source = key.toUtf8();
    for (const auto& table : tables().forLanguage(tableLanguage())) {
        // An entry without plural forms answers only a lookup without a count.
        QString text = table->translate(kContext, source.constData(), nullptr, count);
        if (text.isEmpty() && count >= 0)
            text = table->translate(kContext, source.constData());
        if (!text.isEmpty())
            return text;
    }
    return key;
}

// The count a format's noun goes with: its last integer argument ("%d of %d cards" counts the
// cards of the second), or none.
int countOf(const QList<FormatArg>& args)
{
    for (auto it = args.crbegin(); it != args.crend(); ++it) {
        if (const auto* number = std::get_if<std::int64_t>(&it->value()))
            return int(std::clamp<std::int64_t>(*number, 0, std::numeric_limits<int>::max()));
    }
    return -1;
}

} // namespace

QString string(const QString& key)
{
    return lookup(key, -1);
}

QString formatArgs(const QString& key, const QList<FormatArg>& args)
{
    return fillArgs(lookup(key, countOf(args)), args);
}

QString fillArgs(const QString& pattern, const QList<FormatArg>& args)
{
    QString result;
    result.reserve(pattern.size());
    qsizetype nextArg = 0;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i += 2;
            continue;
        }
        Placeholder p;
        qsizetype end = i;
        if (!parsePlaceholder(pattern, i, p, end)) {
            result += c;
            ++i;
            continue;
        }
        const qsizetype index = p.position > 0 ? qsizetype(p.position) - 1 : nextArg++;
        if (index < 0 || index >= args.size())
            result += QStringView(pattern).mid(i, end - i);
        else
            result += render(args.at(index), p);
        i = end;
    }
    return result;
}

} // namespace L10n
