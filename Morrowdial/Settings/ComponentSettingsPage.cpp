#include "Settings/ComponentSettingsPage.h"

#include "Core/L10n.h"
#include "Core/MonitorComponentKind.h"
#include "Settings/SettingsBadge.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsGroup.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsPageContainer.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsSymbol.h"
#include "UI/ActionButton.h"
#include "UI/SegmentedControl.h"
#include "UI/ToggleSwitch.h"
#include "UI/AppearanceColors.h"
#include "UI/KeyboardFocus.h"
#include "UI/RowButton.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

namespace {

using Surface = ComponentLayoutEditor::Surface;

// A move button, a keyboard row like the dashboard's: the arrows walk between a card's two. The
// chevron is drawn large and in the text colour, well over 3:1 against the card in both
// appearances (a thin 10-pixel glyph in the muted colour stayed near 2.4:1); a disabled one in the
// muted colour half faded, below 3:1 but still plain to see.
class ChevronButton : public RowButton {
public:
    ChevronButton(const QString& symbol, QWidget* parent) : RowButton(parent), m_symbol(symbol)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusRingRadius(6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, QRectF(5, 5, 14, 14), m_symbol,
                          isEnabled() ? AppearanceColors::resolve(OnePalette::text())
                                      : AppearanceColors::resolve(OnePalette::muted(), 0.55));
        paintFocusRing(painter);
    }

private:
    QString m_symbol;
};

} // namespace

ComponentSettingsPage::ComponentSettingsPage(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_editor(defaults)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPageContainer(QStringLiteral("组件"), QStringLiteral("选择要显示的组件，并调整顺序和尺寸。"),
                                           QStringLiteral("square.grid.2x2.fill"), OnePalette::lavender(), this);
    outer->addWidget(page);

    auto* where = new SettingsGroup(QStringLiteral("显示位置"), QStringLiteral("仪表盘和菜单栏弹层使用各自的组件配置。"));
    m_picker = new SegmentedControl({L10n::string(ComponentLayoutEditor::title(Surface::dashboard)),
                                             L10n::string(ComponentLayoutEditor::title(Surface::menuBar))});
    m_picker->setAccessibleName(L10n::string(QStringLiteral("显示位置")));
    m_surfaceRow = new SettingsRow(ComponentLayoutEditor::symbol(Surface::dashboard), OnePalette::lavender(),
                                   QStringLiteral("正在编辑"), ComponentLayoutEditor::detail(Surface::dashboard), m_picker);
    where->addContent(m_surfaceRow);
    page->addContent(where);
    connect(m_picker, &SegmentedControl::activated, this, [this](int index) {
        const Surface surface = index == 0 ? Surface::dashboard : Surface::menuBar;
        m_surfaceRow->badge()->setSymbol(ComponentLayoutEditor::symbol(surface));
        m_surfaceRow->setDetail(ComponentLayoutEditor::detail(surface));
        m_cards->setTitle(ComponentLayoutEditor::title(surface));
        m_editor.setSurface(surface);
    });

    m_cards = new SettingsGroup(ComponentLayoutEditor::title(Surface::dashboard),
                                L10n::format(QStringLiteral("已显示 %d 个组件，共 %d 个。"), 0, 0));
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_cards->addContent(m_rows);
    m_cards->addContent(new SettingsDivider(16));

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 11, 16, 11);
    footerRow->setSpacing(10);
    footerRow->addWidget(new SettingsSymbol(QStringLiteral("info.circle"), OnePalette::muted(), 12, footer));
    footerRow->addWidget(new SettingsLabel(L10n::string(QStringLiteral("关闭的组件会保留尺寸和位置。")),
                                           UiFonts::sans(10, QFont::Medium), OnePalette::muted(), footer));
    footerRow->addStretch(1);
    m_restore = new ActionButton(L10n::string(QStringLiteral("恢复默认")), QStringLiteral("arrow.counterclockwise"),
                                 OnePalette::lavender(), false, footer);
    footerRow->addWidget(m_restore);
    m_cards->addContent(footer);
    page->addContent(m_cards);
    connect(m_restore, &QAbstractButton::clicked, this, [this] { m_editor.restore(); });

    // The control that started a change must outlive its own signal, so rows are rebuilt later.
    connect(&m_editor, &ComponentLayoutEditor::layoutChanged, this, &ComponentSettingsPage::scheduleRebuild);
}

void ComponentSettingsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        m_editor.load();
        rebuild();
    }
}

void ComponentSettingsPage::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void ComponentSettingsPage::rebuild()
{
    const DashboardLayout& layout = m_editor.layout();
    m_cards->setSubtitle(L10n::format(QStringLiteral("已显示 %d 个组件，共 %d 个。"), m_editor.enabledCount(),
                                      int(layout.size())));
    // The control that held the focus goes with its row: its card's new row takes it back. It
    // is parked on the list meanwhile, or Qt would pass it on as if by Tab.
    const std::optional<FocusedControl> focused = focusedControl();
    if (focused)
        m_rows->setFocus(Qt::OtherFocusReason);
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < layout.size(); ++i) {
        const DashboardCardConfig card = layout.at(i);
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("card_") + rawValue(card.kind));
        row->setMinimumHeight(56);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 0, 16, 0);
        h->setSpacing(11);
        auto* badge = new SettingsBadge(symbol(card.kind), tint(card.kind), 34, 9, 13, row);
        h->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A hidden card fades only its badge and writes its title in the secondary colour: faded
        // texts would no longer read at 4.5:1.
        texts->addWidget(new SettingsLabel(title(card.kind), UiFonts::sans(12, QFont::DemiBold),
                                           card.isEnabled ? OnePalette::text() : OnePalette::muted(), row));
        texts->addWidget(new SettingsLabel(subtitle(card.kind), UiFonts::sans(9), OnePalette::muted(), row));
        h->addLayout(texts, 1);
        // Together in the middle of the row: its extra height would otherwise go between them.
        h->setAlignment(texts, Qt::AlignVCenter);

        auto* up = new ChevronButton(QStringLiteral("chevron.up"), row);
        up->setObjectName(QStringLiteral("moveEarlier"));
        up->setToolTip(L10n::string(QStringLiteral("向前移动")));
        up->setEnabled(i > 0);
        auto* down = new ChevronButton(QStringLiteral("chevron.down"), row);
        down->setObjectName(QStringLiteral("moveLater"));
        down->setToolTip(L10n::string(QStringLiteral("向后移动")));
        down->setEnabled(i < layout.size() - 1);
        auto* moves = new QHBoxLayout;
        moves->setSpacing(3);
        moves->addWidget(up);
        moves->addWidget(down);
        h->addLayout(moves);
        connect(up, &QAbstractButton::clicked, this, [this, i] { m_editor.move(i, -1); });
        connect(down, &QAbstractButton::clicked, this, [this, i] { m_editor.move(i, 1); });

        auto* size = new QComboBox(row);
        size->setObjectName(QStringLiteral("size"));
        size->setAccessibleName(L10n::string(QStringLiteral("尺寸")));
        size->setFixedWidth(88);
        KeyboardFocus::addRing(size, 6);
        {
            const QSignalBlocker blocker(size);
            for (DashboardCardSize s : allDashboardCardSizes)
                size->addItem(displayName(s), rawValue(s));
            size->setCurrentIndex(card.size == DashboardCardSize::small ? 0 : 1);
        }
        size->setEnabled(card.isEnabled);
        h->addWidget(size);
        connect(size, &QComboBox::activated, this, [this, i](int index) {
            m_editor.setSize(i, allDashboardCardSizes[std::size_t(qBound(0, index, 1))]);
        });

        auto* toggle = new ToggleSwitch(row);
        toggle->setObjectName(QStringLiteral("enabled"));
        toggle->setAccessibleName(L10n::format(QStringLiteral("显示 %@"), title(card.kind)));
        {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(card.isEnabled);
        }
        h->addWidget(toggle);
        connect(toggle, &QAbstractButton::toggled, this, [this, i](bool on) { m_editor.setEnabled(i, on); });

        if (!card.isEnabled) {
            auto* dim = new QGraphicsOpacityEffect(badge);
            dim->setOpacity(0.56);
            badge->setGraphicsEffect(dim);
        }
        m_rowsLayout->addWidget(row);
        if (i < layout.size() - 1)
            m_rowsLayout->addWidget(new SettingsDivider(61, m_rows));
    }
    // The rows are made after the footer's button: Tab would go from the picker to "restore" and
    // only then up to the first card.
    KeyboardFocus::chainInReadingOrder(this);
    if (focused)
        restoreFocus(*focused);
}

std::optional<ComponentSettingsPage::FocusedControl> ComponentSettingsPage::focusedControl() const
{
    QWidget* widget = QApplication::focusWidget();
    if (!widget || !m_rows->isAncestorOf(widget))
        return std::nullopt;
    QWidget* row = widget;
    while (row && row->parentWidget() != m_rows)
        row = row->parentWidget();
    if (!row || !row->objectName().startsWith(QStringLiteral("card_")))
        return std::nullopt;
    const auto* ringed = qobject_cast<const RowButton*>(widget);
    return FocusedControl{row->objectName(), widget->objectName(),
                          (ringed && ringed->showsFocusRing()) || KeyboardFocus::showsRing(widget)};
}

void ComponentSettingsPage::restoreFocus(const FocusedControl& focused)
{
    QWidget* row = m_rows->findChild<QWidget*>(focused.row, Qt::FindDirectChildrenOnly);
    QWidget* control = row ? row->findChild<QWidget*>(focused.control) : nullptr;
    // A card moved to an end of the list: the chevron that led there is disabled now.
    const QString earlier = QStringLiteral("moveEarlier");
    const QString later = QStringLiteral("moveLater");
    if (control && !control->isEnabled() && (focused.control == earlier || focused.control == later))
        control = row->findChild<QWidget*>(focused.control == earlier ? later : earlier);
    if (control && control->isEnabled())
        control->setFocus(focused.byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

QWidget* ComponentSettingsPage::cardRow(int index) const
{
    int seen = 0;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        QWidget* w = m_rowsLayout->itemAt(i)->widget();
        if (w && w->objectName().startsWith(QStringLiteral("card_")) && seen++ == index)
            return w;
    }
    return nullptr;
}

QComboBox* ComponentSettingsPage::sizeMenu(int index) const
{
    QWidget* row = cardRow(index);
    return row ? row->findChild<QComboBox*>(QStringLiteral("size")) : nullptr;
}

ToggleSwitch* ComponentSettingsPage::cardSwitch(int index) const
{
    QWidget* row = cardRow(index);
    return row ? row->findChild<ToggleSwitch*>(QStringLiteral("enabled")) : nullptr;
}

QAbstractButton* ComponentSettingsPage::moveButton(int index, int offset) const
{
    QWidget* row = cardRow(index);
    return row ? row->findChild<QAbstractButton*>(offset < 0 ? QStringLiteral("moveEarlier") : QStringLiteral("moveLater"))
               : nullptr;
}
