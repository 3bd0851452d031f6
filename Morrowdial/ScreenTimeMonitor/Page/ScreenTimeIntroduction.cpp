#include "ScreenTimeMonitor/Page/ScreenTimeIntroduction.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "UI/ButtonStyles.h"
#include "UI/ControlText.h"
#include "UI/OnePalette.h"
#include "UI/SymbolTextLabel.h"
#include "UI/UiFonts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ScreenTimeIntroduction::ScreenTimeIntroduction(ScreenTimeMonitor& monitor, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* title = new SymbolTextLabel(this);
    title->setObjectName(QStringLiteral("introductionTitle"));
    title->setSymbol(QStringLiteral("clock.badge.checkmark"));
    title->setText(L10n::string(QStringLiteral("了解时间花在哪里")));
    title->setBaseFont(UiFonts::sans(18, QFont::DemiBold));
    title->setColorPair(OnePalette::linkText());
    title->setSpacing(6);
    layout->addWidget(title);

    QLabel* what = ScreenTimePageStyle::label(
        L10n::string(QStringLiteral("开启后，在本机记录前台应用与使用时长，查看每日趋势和应用排行。")), 12, QFont::Normal, this);
    what->setWordWrap(true);
    ScreenTimePageStyle::tint(what, OnePalette::text());
    layout->addWidget(what);

    QLabel* scope = ScreenTimePageStyle::label(L10n::string(QStringLiteral("从开启后开始统计，不读取系统屏幕时间历史。")), 12,
                                               QFont::Normal, this);
    scope->setWordWrap(true);
    ScreenTimePageStyle::tint(scope, OnePalette::muted());
    layout->addWidget(scope);

    m_reason = ScreenTimePageStyle::label(QString(), 12, QFont::Medium, this);
    m_reason->setObjectName(QStringLiteral("introductionReason"));
    m_reason->setWordWrap(true);
    ScreenTimePageStyle::tint(m_reason, OnePalette::coralText());
    m_reason->hide();
    layout->addWidget(m_reason);

    m_enable = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("开启屏幕时间"))), this);
    m_enable->setObjectName(QStringLiteral("enableScreenTimeButton"));
    m_enable->setFont(UiFonts::sans(12, QFont::Medium));
    m_enable->setCursor(Qt::PointingHandCursor);
    ButtonStyles::prominent(m_enable, OnePalette::blue(), QStringLiteral("5px 14px"));
    layout->addWidget(m_enable, 0, Qt::AlignLeft);
    connect(m_enable, &QPushButton::clicked, this, [&monitor] { monitor.setEnabled(true); });
}

void ScreenTimeIntroduction::setReason(const std::optional<QString>& reasonKey)
{
    m_reason->setVisible(reasonKey.has_value());
    ScreenTimePageStyle::setText(m_reason, reasonKey ? L10n::string(*reasonKey) : QString());
    m_enable->setEnabled(!reasonKey.has_value());
    // Why it is not offered, where the pointer asks: the reason shown above it.
    m_enable->setToolTip(m_reason->text());
}
