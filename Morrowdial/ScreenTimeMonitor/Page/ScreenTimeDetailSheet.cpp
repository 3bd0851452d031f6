#include "ScreenTimeMonitor/Page/ScreenTimeDetailSheet.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "UI/ControlText.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"
#include "UI/ButtonStyles.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* smallButton(const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(ControlText::literal(L10n::string(key)), parent);
    button->setFont(UiFonts::sans(11));
    button->setAutoDefault(false);
    ButtonStyles::bordered(button);
    return button;
}

} // namespace

ScreenTimeDetailRowView::ScreenTimeDetailRowView(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 9, 0, 9);
    row->setSpacing(10);
    m_icon = new ScreenTimeIconStack(26, 0, this);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = new FittedLabel(this);
    m_name->setBaseFont(UiFonts::sans(12, QFont::Medium));
    m_name->setColorPair(OnePalette::text());
    texts->addWidget(m_name);
    m_range = new PaletteLabel(QString(), UiFonts::sans(10), OnePalette::muted(), this);
    texts->addWidget(m_range);
    row->addLayout(texts, 1);
    m_duration = new PaletteLabel(QString(), UiFonts::figures(12), OnePalette::text(), this);
    row->addWidget(m_duration);
}

void ScreenTimeDetailRowView::setRow(const ScreenTimeDetailRow& row)
{
    if (row == m_row && !m_name->text().isEmpty())
        return;
    m_row = row;
    m_icon->setApps({row.app}, {row.initials});
    if (m_name->text() != row.app.name)
        m_name->setText(row.app.name);
    m_range->setTextIfChanged(row.range);
    m_duration->setTextIfChanged(row.duration);
}

ScreenTimeDetailSheet::ScreenTimeDetailSheet(ScreenTimePageState& state, QWidget* parent)
    : ScreenTimeSheet(QStringLiteral("此筛选下暂无活动"), 0, parent), m_state(state)
{
    m_header = new PaletteLabel(QString(), UiFonts::sans(11), OnePalette::muted(), this);
    titleColumn()->addWidget(m_header);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_captured = new PaletteLabel(QString(), UiFonts::sans(10), OnePalette::muted(), this);
    footer->addWidget(m_captured);
    footer->addStretch(1);
    m_previous = smallButton(QStringLiteral("上一页"), this);
    footer->addWidget(m_previous);
    m_position = new PaletteLabel(QString(), UiFonts::figures(11), OnePalette::text(), this);
    footer->addWidget(m_position);
    m_next = smallButton(QStringLiteral("下一页"), this);
    footer->addWidget(m_next);
    column()->addLayout(footer);

    if (const auto& snapshot = m_state.detailSnapshot()) {
        m_snapshotId = snapshot->id;
        setWindowTitle(snapshot->title);
    } else {
        dismissSoon();
    }

    connect(searchField(), &QLineEdit::textEdited, &m_state, &ScreenTimePageState::setDetailSearch);
    connect(m_previous, &QPushButton::clicked, this, [this] { m_state.setDetailPage(m_page.currentPage - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_state.setDetailPage(m_page.currentPage + 1); });
    connect(&m_state, &ScreenTimePageState::changed, this, &ScreenTimeDetailSheet::stateChanged);
    connect(this, &QDialog::finished, this, [this] {
        // Only this sheet's snapshot is closed; a newer one belongs to the sheet that shows it.
        const auto& snapshot = m_state.detailSnapshot();
        if (snapshot && snapshot->id == m_snapshotId && !m_snapshotId.isNull())
            m_state.closeDetails();
    });
    refresh();
}

void ScreenTimeDetailSheet::stateChanged()
{
    const auto& snapshot = m_state.detailSnapshot();
    if (!snapshot || snapshot->id != m_snapshotId) {
        dismiss();
        return;
    }
    refresh();
}

void ScreenTimeDetailSheet::refresh()
{
    ScreenTimeDetailPage next = ScreenTimeDetailPage::make(m_state);
    title()->setTextIfChanged(next.title);
    m_header->setTextIfChanged(next.header);
    showSearch(m_state.detailSearch());

    const bool newPage = next.currentPage != m_page.currentPage || next.searched != m_page.searched;
    while (m_rows.size() < next.rows.size()) {
        auto* row = new ScreenTimeDetailRowView(listWidget());
        auto* divider = new ScreenTimeDivider(listWidget());
        appendToList(row);
        appendToList(divider);
        m_rows.append(row);
        m_dividers.append(divider);
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool shown = i < next.rows.size();
        if (shown)
            m_rows[i]->setRow(next.rows[i]);
        m_rows[i]->setVisible(shown);
        m_dividers[i]->setVisible(shown);
    }
    setEmptyTextShown(next.rows.isEmpty());
    if (newPage)
        scrollToTop();

    m_captured->setTextIfChanged(next.captured);
    m_position->setTextIfChanged(next.position);
    m_previous->setEnabled(next.canGoBack);
    m_next->setEnabled(next.canGoForward);
    m_page = std::move(next);
}

QList<ScreenTimeDetailRowView*> ScreenTimeDetailSheet::visibleRows() const
{
    QList<ScreenTimeDetailRowView*> rows;
    for (ScreenTimeDetailRowView* row : m_rows)
        if (!row->isHidden())
            rows.append(row);
    return rows;
}

QString ScreenTimeDetailSheet::titleText() const
{
    return title()->text();
}

QString ScreenTimeDetailSheet::headerText() const
{
    return m_header->text();
}

QString ScreenTimeDetailSheet::positionText() const
{
    return m_position->text();
}

QString ScreenTimeDetailSheet::capturedText() const
{
    return m_captured->text();
}
