#include "UI/DashboardScrollPage.h"

#include "UI/OnePalette.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/KeyboardFocus.h"
#include "UI/ShadowBleed.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

DashboardScrollPage::DashboardScrollPage(const QString& title, const QString& subtitle, QWidget* content,
                                         QWidget* parent)
    : QScrollArea(parent), m_content(content)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    // The outer widget spans the viewport; the column inside it stops growing at 1040.
    auto* outer = new QWidget;
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(0);

    m_column = new QWidget(outer);
    m_column->setMaximumWidth(maximumColumnWidth);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(28, headerTopPadding, 28, 30);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    m_title = new QLabel(L10n::string(title), m_column);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(UiFonts::sans(29, QFont::Bold));
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(L10n::string(subtitle), m_column);
    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    m_subtitle->setFont(UiFonts::sans(12));
    m_subtitle->setWordWrap(true);
    m_subtitle->setVisible(!subtitle.isEmpty());
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    column->addLayout(header);
    if (m_content)
        ShadowBleed::addContainer(column, m_content, contentBleed());
    column->addStretch(1);

    outerLayout->addWidget(m_column, 1);
    outerLayout->addStretch(0);
    setWidget(outer);
    // The scroll area makes its widget opaque; the canvas behind must show through.
    outer->setAutoFillBackground(false);

    // The page stays a stop of Tab, where the arrow and page keys scroll it: the ring around it
    // says so. It shows between the column and the page's edges, where nothing else paints, and
    // runs into the corners of the pane the page fills, which are square.
    KeyboardFocus::addRing(this, 0);

    applyColors();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &DashboardScrollPage::applyColors);
}

QMargins DashboardScrollPage::contentBleed()
{
    // Within the column's padding (28 at the sides, 30 below) and the 24 under the header.
    return QMargins(18, 14, 18, 22);
}

void DashboardScrollPage::applyColors()
{
    const Appearance appearance = AppearanceManager::shared().current();
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, OnePalette::text().resolve(appearance));
    m_title->setPalette(titlePalette);
    QPalette subtitlePalette = m_subtitle->palette();
    subtitlePalette.setColor(QPalette::WindowText, OnePalette::muted().resolve(appearance));
    m_subtitle->setPalette(subtitlePalette);
}
