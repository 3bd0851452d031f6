#include "ScreenTimeMonitor/Page/ScreenTimeSheet.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimeControlColors.h"
#include "UI/ControlText.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"
#include "UI/ButtonStyles.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

ScreenTimeSheet::ScreenTimeSheet(const QString& emptyKey, int rowSpacing, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFonts::sans(12));
    setFixedWidth(640);
    paintCanvas();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &ScreenTimeSheet::paintCanvas);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(14);

    auto* header = new QHBoxLayout;
    m_titles = new QVBoxLayout;
    m_titles->setSpacing(4);
    m_title = new PaletteLabel(QString(), UiFonts::sans(18, QFont::DemiBold), OnePalette::text(), this);
    m_titles->addWidget(m_title);
    header->addLayout(m_titles, 1);
    m_done = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("完成"))), this);
    m_done->setDefault(true);
    m_done->setFont(UiFonts::sans(12, QFont::Medium));
    ButtonStyles::prominent(m_done, OnePalette::blue());
    header->addWidget(m_done);
    m_column->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(L10n::string(QStringLiteral("搜索应用")));
    m_column->addWidget(m_search);

    m_scroll = new QScrollArea(this);
    m_scroll->setFixedHeight(340);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(rowSpacing);
    m_empty = new PaletteLabel(QString(), UiFonts::sans(12), OnePalette::muted(), list);
    m_empty->setText(L10n::string(emptyKey));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 30, 0, 30);
    m_list->addWidget(m_empty);
    m_list->addStretch(1);
    m_scroll->setWidget(list);
    m_column->addWidget(m_scroll);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before any sheet's own handler, so that handler already sees the sheet closing.
    connect(this, &QDialog::finished, this, [this] { m_closing = true; });
}

void ScreenTimeSheet::paintCanvas()
{
    applyScreenTimeControlColors(this, OnePalette::canvas());
    setAutoFillBackground(true);
}

bool ScreenTimeSheet::emptyTextShown() const
{
    return !m_empty->isHidden();
}

QWidget* ScreenTimeSheet::listWidget() const
{
    return m_scroll->widget();
}

void ScreenTimeSheet::appendToList(QWidget* row)
{
    // Before the closing stretch.
    m_list->insertWidget(m_list->count() - 1, row);
}

void ScreenTimeSheet::setEmptyTextShown(bool shown)
{
    m_empty->setVisible(shown);
}

void ScreenTimeSheet::scrollToTop()
{
    m_scroll->verticalScrollBar()->setValue(0);
}

void ScreenTimeSheet::showSearch(const QString& text)
{
    if (m_search->text() != text)
        m_search->setText(text);
}

void ScreenTimeSheet::dismiss()
{
    if (!m_closing)
        reject();
}

void ScreenTimeSheet::dismissSoon()
{
    QTimer::singleShot(0, this, &QDialog::reject);
}
