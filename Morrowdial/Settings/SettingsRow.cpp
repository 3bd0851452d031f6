#include "Settings/SettingsRow.h"

#include "Settings/SettingsBadge.h"
#include "Settings/SettingsLabel.h"

#include "Core/L10n.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsRow::SettingsRow(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                         QWidget* accessory, QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(kMinimumHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 11, 16, 11);
    row->setSpacing(12);
    m_badge = new SettingsBadge(symbol, tint, 34, 9, 13, this);
    row->addWidget(m_badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new SettingsLabel(L10n::string(title), UiFonts::sans(12, QFont::DemiBold), OnePalette::text(), this);
    m_detail = new SettingsLabel(L10n::string(detail), UiFonts::sans(9.5), OnePalette::muted(), this);
    m_detail->setMaximumLines(2);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(16);
    if (accessory) {
        accessory->setParent(this);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
}

void SettingsRow::setDetail(const QString& detail) { m_detail->setText(L10n::string(detail)); }
