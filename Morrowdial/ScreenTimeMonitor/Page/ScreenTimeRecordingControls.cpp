#include "ScreenTimeMonitor/Page/ScreenTimeRecordingControls.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "UI/ButtonStyles.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "UI/ControlText.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QPushButton>

ScreenTimeRecordButton ScreenTimeRecordButton::make(bool enabled, bool hasStartedAt, bool blocked, bool countable)
{
    ScreenTimeRecordButton button;
    if (enabled && !countable) {
        button.title = QStringLiteral("关闭记录");
        button.symbol = QStringLiteral("power");
    } else if (enabled) {
        button.title = QStringLiteral("暂停记录");
        button.symbol = QStringLiteral("pause");
    } else {
        button.title = hasStartedAt ? QStringLiteral("继续记录") : QStringLiteral("开启记录");
        button.symbol = QStringLiteral("play");
    }
    button.enables = !enabled;
    button.active = !blocked && (enabled || countable);
    return button;
}

bool ScreenTimeRecordButton::showsClearButton(bool hasStartedAt, bool hasStorageError, bool clearable)
{
    return clearable && (hasStartedAt || hasStorageError);
}

ScreenTimeRecordingControls::ScreenTimeRecordingControls(ScreenTimeMonitor& monitor, ScreenTimePageState& state,
                                                         QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_state(state)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_record = new QPushButton(this);
    m_record->setObjectName(QStringLiteral("recordButton"));
    m_clear = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("清除记录"))), this);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    for (QPushButton* button : {m_record, m_clear}) {
        button->setFont(UiFonts::sans(11));
        button->setIconSize(QSize(12, 12));
        ButtonStyles::bordered(button);
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The switch follows the monitor as read at the moment of the click.
    connect(m_record, &QPushButton::clicked, this, [this] { m_monitor.setEnabled(!m_monitor.enabled()); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_state.setConfirmClear(true); });
    ScreenTimePageStyle::follow(this, OnePalette::text(), [this](const QColor&) {
        m_shownSymbol.clear();
        refresh();
    });
    refresh();
}

void ScreenTimeRecordingControls::refresh()
{
    const bool started = m_monitor.startedAt().has_value();
    const bool failed = m_monitor.storageError().has_value();
    const bool loading = m_monitor.isLoading();
    const ScreenTimeRecordButton model = ScreenTimeRecordButton::make(m_monitor.enabled(), started, failed || loading,
                                                                      !m_monitor.notCountingReason().has_value());
    const QString title = L10n::string(model.title);
    if (m_record->text() != title)
        m_record->setText(ControlText::literal(title));
    if (m_shownSymbol != model.symbol) {
        m_shownSymbol = model.symbol;
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor text = OnePalette::text().resolve(appearance);
        QIcon icon(SymbolIcon::pixmap(model.symbol, text, 12, devicePixelRatioF()));
        // Faded with the label when the button cannot be used; the style's own grey would not be.
        icon.addPixmap(SymbolIcon::pixmap(model.symbol, ButtonStyles::disabledText(text, OnePalette::card().resolve(appearance)),
                                          12, devicePixelRatioF()),
                       QIcon::Disabled);
        m_record->setIcon(icon);
    }
    m_record->setEnabled(model.active);
    // Why it cannot be used, where the page knows: the pending failure, the record still being
    // read, or what keeps this session from counting.
    std::optional<QString> why;
    if (!model.active) {
        if (const std::optional<QString> error = m_monitor.storageError())
            why = error;
        else if (loading)
            why = ScreenTimeMonitor::kStateLoading;
        else
            why = m_monitor.notCountingReason();
    }
    m_record->setToolTip(why ? L10n::string(*why) : QString());
    m_clear->setVisible(
        ScreenTimeRecordButton::showsClearButton(started, failed, !loading && !m_monitor.isArchiveHeldElsewhere()));
}
