#include "Settings/SettingsGroup.h"

#include "Settings/SettingsDivider.h"
#include "Settings/SettingsLabel.h"

#include "Core/L10n.h"
#include "UI/AppearanceColors.h"
#include "UI/CardSurface.h"
#include "UI/UiFonts.h"

#include <QPainter>
#include <QVBoxLayout>

SettingsGroup::SettingsGroup(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    const int m = shadowMargin;
    outer->setContentsMargins(m, m, m, m);
    outer->setSpacing(0);
    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(16, 12, 16, 12);
    heading->setSpacing(2);
    m_title = new SettingsLabel(L10n::string(title), UiFonts::sans(12, QFont::DemiBold), OnePalette::text(), this);
    heading->addWidget(m_title);
    m_subtitle = new SettingsLabel(subtitle ? L10n::string(*subtitle) : QString(), UiFonts::sans(9.5),
                                   OnePalette::muted(), this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setVisible(subtitle.has_value());
    heading->addWidget(m_subtitle);
    outer->addLayout(heading);
    outer->addWidget(new SettingsDivider(16, this));
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    outer->addLayout(m_body);
}

void SettingsGroup::addContent(QWidget* widget)
{
    widget->setParent(this);
    m_body->addWidget(widget);
}

void SettingsGroup::setTitle(const QString& title) { m_title->setText(L10n::string(title)); }

void SettingsGroup::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(L10n::string(subtitle));
    m_subtitle->setVisible(true);
}

QString SettingsGroup::title() const { return m_title->text(); }
QString SettingsGroup::subtitle() const { return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString(); }

void SettingsGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CardSurface::paint(painter, QRectF(surfaceRect()), CardSurface::groupStyle(AppearanceColors::current()));
}
