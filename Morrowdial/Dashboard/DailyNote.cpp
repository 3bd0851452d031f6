#include "Dashboard/DailyNote.h"

#include "Core/AppLanguage.h"
#include "Core/L10n.h"

#include <QLocale>

const QList<DailyNote::Entry>& DailyNote::entries()
{
    static const QList<Entry> table{
        {QStringLiteral("白日依山尽，黄河入海流。"), QStringLiteral("王之涣《登鹳雀楼》")},
        {QStringLiteral("长风破浪会有时，直挂云帆济沧海。"), QStringLiteral("李白《行路难·其一》")},
        {QStringLiteral("海上生明月，天涯共此时。"), QStringLiteral("张九龄《望月怀远》")},
        {QStringLiteral("山重水复疑无路，柳暗花明又一村。"), QStringLiteral("陆游《游山西村》")},
        {QStringLiteral("会当凌绝顶，一览众山小。"), QStringLiteral("杜甫《望岳》")},
        {QStringLiteral("竹杖芒鞋轻胜马，谁怕？一蓑烟雨任平生。"), QStringLiteral("苏轼《定风波·莫听穿林打叶声》")},
        {QStringLiteral("行到水穷处，坐看云起时。"), QStringLiteral("王维《终南别业》")},
        {QStringLiteral("沉舟侧畔千帆过，病树前头万木春。"), QStringLiteral("刘禹锡《酬乐天扬州初逢席上见赠》")},
        {QStringLiteral("野火烧不尽，春风吹又生。"), QStringLiteral("白居易《赋得古原草送别》")},
        {QStringLiteral("不畏浮云遮望眼，自缘身在最高层。"), QStringLiteral("王安石《登飞来峰》")},
        {QStringLiteral("大漠孤烟直，长河落日圆。"), QStringLiteral("王维《使至塞上》")},
        {QStringLiteral("竹外桃花三两枝，春江水暖鸭先知。"), QStringLiteral("苏轼《惠崇春江晚景·其一》")},
    };
    return table;
}

int DailyNote::entryIndex(int dayOfYear)
{
    // A calendar that gives no ordinal counts as the first day.
    const int day = dayOfYear >= 1 ? dayOfYear : 1;
    return (day - 1) % int(entries().size());
}

DailyNote DailyNote::at(const QDateTime& moment, const UserCalendar& calendar, const QLocale& locale)
{
    const QDate date = moment.toTimeZone(calendar.timeZone).date();
    const Entry& entry = entries()[entryIndex(date.isValid() ? date.dayOfYear() : 1)];
    // Abbreviated month, day and full weekday, arranged the way the locale writes dates.
    const bool chinese = locale.language() == QLocale::Chinese;
    const QString format = chinese ? QStringLiteral("M月d日 dddd") : QStringLiteral("dddd, MMM d");
    return DailyNote{L10n::string(entry.text), L10n::string(entry.source), locale.toString(date, format)};
}

DailyNote DailyNote::today()
{
    return at(QDateTime::currentDateTimeUtc(), UserCalendar::current(), AppLanguage::selected().locale());
}
