#include "Settings/SettingsPageContainer.h"

#include "Settings/SettingsBadge.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsGroup.h"
#include "Settings/SettingsLabel.h"

#include "Core/L10n.h"
#include "UI/AppearanceColors.h"
#include "UI/BalancedWrap.h"
#include "UI/UiFonts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

SettingsPageContainer::SettingsPageContainer(const QString& title, const QString& subtitle, const QString& symbol,
                                             const QColor& tint, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    m_headerLayout = header;
    header->setContentsMargins(26, kHeaderTopPadding, 26, 17);
    header->setSpacing(13);
    m_badge = new SettingsBadge(symbol, tint, 38, 11, 16, m_header);
    header->addWidget(m_badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new SettingsLabel(L10n::string(title), UiFonts::sans(22, QFont::Bold), OnePalette::text(), m_header));
    // A long description wraps rather than widening the page past its window.
    m_description = new SettingsLabel(L10n::string(subtitle), UiFonts::sans(10.5, QFont::Medium), OnePalette::muted(), m_header);
    m_description->setWordWrap(true);
    texts->addWidget(m_description);
    // The texts take the width beside the badge: a wrapping label left to share it with a
    // stretch settles near its own narrow size hint.
    header->addLayout(texts, 1);
    outer->addWidget(m_header);

    auto* line = new SettingsDivider(0, this);
    line->setObjectName(QStringLiteral("pageHeaderLine"));
    outer->addWidget(line);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    // Tab goes through the cards' controls, which scroll into view; the column itself would be a
    // stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(holder);
    m_column->setMaximumWidth(kColumnMaxWidth);
    m_columnLayout = new QVBoxLayout(m_column);
    // Cards keep a margin for their shadows; the column's padding makes up for it.
    const int m = SettingsGroup::shadowMargin;
    m_columnLayout->setContentsMargins(26 - m, 22 - m, 26 - m, 22 - m);
    m_columnLayout->setSpacing(16 - 2 * m);
    m_columnLayout->addStretch(1);
    // The column takes the width first, up to its maximum; the two stretches share the rest.
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addStretch(1);
    centring->addWidget(m_column, 1000);
    centring->addStretch(1);
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
}

void SettingsPageContainer::addContent(QWidget* card)
{
    card->setParent(m_column);
    m_columnLayout->insertWidget(m_columnLayout->count() - 1, card);
}

void SettingsPageContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    balanceDescription();
}

void SettingsPageContainer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    settleColumn();
}

void SettingsPageContainer::settleColumn()
{
    // The cards' rows show with the page, and their layouts settle on posted requests, one level
    // of nesting a turn; the scroll area sizes the column from the last of them. A paint in
    // between drew the rows squeezed into the column's first height, the viewport's. Settled here,
    // innermost first so that each level's size hint is current, the first paint has them whole.
    const QList<QWidget*> inside = m_scroll->widget()->findChildren<QWidget*>();
    for (auto it = inside.crbegin(); it != inside.crend(); ++it)
        if (QLayout* layout = (*it)->layout(); layout && !(*it)->isHidden())
            layout->activate();
    m_scroll->widget()->layout()->activate();
    // A layout request brings the area's sizing of its column up to date.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
}

void SettingsPageContainer::balanceDescription()
{
    // A description of several lines is wrapped to lines of even length: wrapped at the whole
    // width, the last line may hold a lone word or two ("量。"). The label keeps the width beside
    // the badge; a right margin narrows only the width its text wraps to, to the narrowest that
    // still gives as many lines.
    const QMargins margins = m_headerLayout->contentsMargins();
    const int available
        = width() - margins.left() - margins.right() - m_badge->width() - m_headerLayout->spacing();
    const QString text = m_description->text();
    int spare = 0;
    if (available > 0 && !text.isEmpty() && BalancedWrap::lines(text, m_description->font(), available) > 1) {
        // A few pixels of room, so that the label's own wrap agrees with this one.
        spare = std::max(0, available - (BalancedWrap::width(text, m_description->font(), available) + 4));
    }
    if (m_description->contentsMargins() != QMargins(0, 0, spare, 0))
        m_description->setContentsMargins(0, 0, spare, 0);
}

void SettingsPageContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppearanceColors::resolve(OnePalette::canvas()));
}
