#include "ScreenTimeMonitor/Page/ScreenTimePagePrivacyNote.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* const kFixedLines[] = {
    "仅在本机保留最近 30 个自然日",
    "仅记录应用名称、标识和时间；不采集窗口标题、网页地址、按键内容或屏幕画面。",
    "前台应用在无操作 60 秒后停止计时，前 60 秒计入使用。锁屏、睡眠、切换用户和采样中断期间不累计。",
    "需保持 Morrowdial 运行；每 30 秒保存，异常退出可能丢失尚未保存的记录，未运行期间不补记。",
    "按约 1 秒采样，边界可能有秒级误差，统计口径与系统屏幕时间不同。",
};

QString startLine(ActivityInstant startedAt, const QTimeZone& zone)
{
    using namespace ScreenTimePageText;
    return L10n::string(QStringLiteral("开始记录")) + QStringLiteral(" \u00B7 ")
        + dateText(startedAt, DateStyle::abbreviated, TimeStyle::shortened, zone);
}

} // namespace

QStringList ScreenTimePagePrivacyNote::lines(std::optional<ActivityInstant> startedAt, const QTimeZone& zone)
{
    QStringList lines;
    for (const char* key : kFixedLines)
        lines << L10n::string(QString::fromUtf8(key));
    if (startedAt)
        lines << startLine(*startedAt, zone);
    return lines;
}

ScreenTimePagePrivacyNote::ScreenTimePagePrivacyNote(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const QStringList texts = lines(std::nullopt, QTimeZone::utc());
    for (qsizetype i = 0; i <= texts.size(); ++i) {
        QLabel* label = ScreenTimePageStyle::label(i < texts.size() ? texts[i] : QString(), 10, QFont::Normal, this);
        // Every line wraps instead of being cut.
        label->setWordWrap(true);
        ScreenTimePageStyle::tint(label, OnePalette::muted());
        if (i == 0) {
            auto* row = new QHBoxLayout;
            row->setSpacing(4);
            auto* shield = new QLabel(this);
            ScreenTimePageStyle::follow(shield, OnePalette::muted(), [shield](const QColor& color) {
                shield->setPixmap(SymbolIcon::pixmap(QStringLiteral("lock.shield"), color, 11, shield->devicePixelRatioF()));
            });
            row->addWidget(shield, 0, Qt::AlignTop);
            row->addWidget(label, 1);
            layout->addLayout(row);
        } else {
            layout->addWidget(label);
        }
        m_labels << label;
    }
    m_start = m_labels.takeLast();
    m_start->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ScreenTimePagePrivacyNote::setStartedAt(std::optional<ActivityInstant> startedAt, const QTimeZone& zone)
{
    m_start->setVisible(startedAt.has_value());
    if (startedAt)
        ScreenTimePageStyle::setText(m_start, startLine(*startedAt, zone));
}

QStringList ScreenTimePagePrivacyNote::shownLines() const
{
    QStringList shown;
    for (QLabel* label : m_labels)
        shown << label->text();
    if (!m_start->isHidden())
        shown << m_start->text();
    return shown;
}
