#include "QuickStatusView/AudioCardContent.h"

#include "Core/L10n.h"
#include "Core/UserDefaults.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "QuickStatusView/QuickStatusOnScreen.h"
#include "UI/Appearance.h"
#include "UI/ControlText.h"
#include "UI/FittedText.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

QColor primary(Appearance appearance, qreal opacity)
{
    QColor color = appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(opacity);
    return color;
}

int sliderPosition(double fraction)
{
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return int(std::lround(clamped * DraftSlider::resolution));
}

double sliderFraction(int position)
{
    return double(position) / DraftSlider::resolution;
}

} // namespace

DraftSlider::DraftSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, resolution);
    setSingleStep(resolution / 20);
    setPageStep(resolution / 10);
    setTracking(true);
    KeyboardFocus::addRing(this, 6);
}

void DraftSlider::setCentreMark(bool shown, const QColor& color)
{
    m_centreMark = shown;
    m_markColor = color;
    update();
}

void DraftSlider::wheelEvent(QWheelEvent* event)
{
    // Inside the scrolling popover a wheel turn over a slider scrolls the popover: the hardware
    // never follows the wheel. The turn is handed up the parents here, as the application only
    // passes on some wheel events by itself.
    const QPointF global = event->globalPosition();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        QWheelEvent copy(w->mapFromGlobal(global), global, event->pixelDelta(), event->angleDelta(), event->buttons(),
                         event->modifiers(), event->phase(), event->inverted(), event->source(), event->pointingDevice());
        copy.setAccepted(false);
        QCoreApplication::sendEvent(w, &copy);
        if (copy.isAccepted() || w->isWindow())
            break;
    }
    event->accept();
}

void DraftSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (!m_centreMark)
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QPainter painter(this);
    const qreal x = groove.center().x() + 0.5;
    painter.fillRect(QRectF(x - 0.5, height() / 2.0 - 2.5 + 8, 1, 5), m_markColor);
}

OutputMenuButton::OutputMenuButton(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    KeyboardFocus::addRing(this, 7);
}

void OutputMenuButton::setFace(const QString& symbol, const QString& name, qreal fontSize, const QColor& text, const QColor& fill)
{
    m_symbol = symbol;
    m_name = name;
    m_fontSize = fontSize;
    m_text = text;
    m_fill = fill;
    updateGeometry();
    update();
}

QSize OutputMenuButton::sizeHint() const
{
    const QFontMetricsF metrics(UiFonts::sans(m_fontSize));
    return QSize(120, int(std::ceil(metrics.height())) + 10);
}

void OutputMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(background, m_fill);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);

    const QRectF inner = QRectF(rect()).adjusted(7, 5, -7, -5);
    const qreal symbolSide = std::ceil(m_fontSize * 1.15);
    SymbolIcon::paint(painter, QRectF(inner.left(), inner.center().y() - symbolSide / 2, symbolSide, symbolSide), m_symbol, m_text);
    const qreal chevron = 8;
    SymbolIcon::paint(painter, QRectF(inner.right() - chevron, inner.center().y() - chevron / 2, chevron, chevron),
                      QStringLiteral("chevron.down"), m_text);
    const QRectF nameRect(inner.left() + symbolSide + 5, inner.top(), std::max<qreal>(0, inner.width() - symbolSide - chevron - 10),
                          inner.height());
    const FittedText fitted = FittedText::fit(m_name, UiFonts::sans(m_fontSize), nameRect.width(), 1.0, Qt::ElideMiddle);
    painter.setFont(fitted.font);
    painter.setPen(m_text);
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, fitted.text);
}

void OutputMenuButton::popup()
{
    if (m_menu && isEnabled())
        m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void OutputMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        popup();
}

void OutputMenuButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        popup();
    else
        QWidget::keyPressEvent(event);
}

AudioCardContent::AudioCardContent(QuickStatusMonitor& monitor, bool small, QWidget* parent)
    : AudioCardContent(small, parent)
{
    m_monitor = &monitor;
    const auto follow = [this] { setState(m_monitor->snapshot(), m_monitor->error(), m_monitor->isChanging()); };
    connect(&monitor, &QuickStatusMonitor::snapshotChanged, this, follow);
    connect(&monitor, &QuickStatusMonitor::errorChanged, this, follow);
    connect(&monitor, &QuickStatusMonitor::isChangingChanged, this, follow);
    connect(this, &AudioCardContent::volumeCommitted, &monitor, [&monitor](double v) { monitor.setVolume(v); });
    connect(this, &AudioCardContent::balanceCommitted, &monitor, [&monitor](double b, quint32 id) { monitor.setBalance(b, id); });
    connect(this, &AudioCardContent::muteToggled, &monitor, [&monitor] { monitor.toggleMute(); });
    connect(this, &AudioCardContent::outputChosen, &monitor, [&monitor](quint32 id) { monitor.selectOutput(id); });
    follow();
}

AudioCardContent::AudioCardContent(bool small, QWidget* parent)
    : CardContentView(parent)
    , m_small(small)
{
    build();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &AudioCardContent::applyAppearance);
    applyAppearance();
}

void AudioCardContent::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_outputButton = new OutputMenuButton(this);
    m_outputButton->setAccessibleName(L10n::string(QStringLiteral("声音输出")));
    m_menu = new QMenu(this);
    m_outputButton->setMenu(m_menu);
    column->addWidget(m_outputButton);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(8);
    m_mute = new QToolButton(this);
    m_mute->setAutoRaise(true);
    m_mute->setFixedWidth(20);
    m_mute->setIconSize(QSize(13, 13));
    m_mute->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    KeyboardFocus::addRing(m_mute, 5);
    connect(m_mute, &QToolButton::clicked, this, &AudioCardContent::muteToggled);
    m_volume = new DraftSlider(this);
    m_volume->setAccessibleName(L10n::string(QStringLiteral("音量")));
    m_percent = new QLabel(this);
    m_percent->setTextFormat(Qt::PlainText);
    m_percent->setFont(UiFonts::figures(11));
    m_percent->setFixedWidth(34);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeRow->addWidget(m_mute);
    volumeRow->addWidget(m_volume, 1);
    volumeRow->addWidget(m_percent);
    column->addLayout(volumeRow);

    auto* balanceRow = new QHBoxLayout;
    balanceRow->setSpacing(8);
    m_left = new QLabel(L10n::string(QStringLiteral("左")), this);
    m_left->setFont(UiFonts::sans(10));
    m_left->setFixedWidth(20);
    m_left->setAlignment(Qt::AlignCenter);
    m_balance = new DraftSlider(this);
    m_balance->setAccessibleName(L10n::string(QStringLiteral("左右声道平衡")));
    m_right = new QLabel(this);
    m_right->setTextFormat(Qt::PlainText);
    m_right->setFont(UiFonts::sans(10));
    m_right->setFixedWidth(34);
    m_right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    balanceRow->addWidget(m_left);
    balanceRow->addWidget(m_balance, 1);
    balanceRow->addWidget(m_right);
    column->addLayout(balanceRow);

    m_note = new QLabel(this);
    m_errorLabel = new QLabel(this);
    for (QLabel* label : {m_note, m_errorLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(UiFonts::sans(10));
        column->addWidget(label);
    }
    column->addStretch(1);

    // Volume: the draft follows the drag; one change at release.
    // Where the style puts the handle under the pointer at the press (Breeze's left button,
    // Fusion's middle one), the jump is the drag's first move: release without moving then sends
    // the value the slider shows, not the one from before the press.
    connect(m_volume, &QSlider::sliderPressed, this, [this] {
        m_drafts.volumePressed(m_status.volume);
        if (m_volume->sliderPosition() != sliderPosition(m_model.volumeShown))
            m_drafts.volumeMoved(sliderFraction(m_volume->sliderPosition()));
        render();
    });
    connect(m_volume, &QSlider::sliderMoved, this, [this](int position) {
        m_drafts.volumeMoved(sliderFraction(position));
        render();
    });
    connect(m_volume, &QSlider::sliderReleased, this, [this] {
        const double volume = m_drafts.volumeReleased();
        Q_EMIT volumeCommitted(volume);
        render();
    });
    // Keys (and clicks on the groove) step the slider without a drag: each step is one change.
    connect(m_volume, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || m_volume->isSliderDown())
            return;
        Q_EMIT volumeCommitted(sliderFraction(m_volume->sliderPosition()));
    });

    connect(m_balance, &QSlider::sliderPressed, this, [this] {
        m_drafts.balancePressed(m_status.balance, currentOutput());
        if (m_balance->sliderPosition() != sliderPosition(m_model.balanceShown))
            m_drafts.balanceMoved(sliderFraction(m_balance->sliderPosition()), currentOutput());
        render();
    });
    connect(m_balance, &QSlider::sliderMoved, this, [this](int position) {
        m_drafts.balanceMoved(sliderFraction(position), currentOutput());
        render();
    });
    connect(m_balance, &QSlider::sliderReleased, this, [this] {
        if (const auto commit = m_drafts.balanceReleased())
            Q_EMIT balanceCommitted(commit->balance, commit->deviceID);
        render();
    });
    connect(m_balance, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || m_balance->isSliderDown())
            return;
        if (const auto device = currentOutput()) {
            const double value = sliderFraction(m_balance->sliderPosition());
            Q_EMIT balanceCommitted(std::abs(value - 0.5) < AudioSliderDrafts::balanceSnap ? 0.5 : value, *device);
        }
    });
}

void AudioCardContent::setCardSize(bool, bool small)
{
    if (small == m_small)
        return;
    m_small = small;
    render();
}

std::optional<std::uint32_t> AudioCardContent::currentOutput() const
{
    if (!m_status.output)
        return std::nullopt;
    return m_status.output->id;
}

void AudioCardContent::setState(const QuickStatusSnapshot& status, const std::optional<QString>& error, bool isChanging)
{
    const std::optional<std::uint32_t> before = currentOutput();
    const bool outputsChanged = status.outputs != m_status.outputs || status.output != m_status.output;
    m_status = status;
    m_error = error;
    m_isChanging = isChanging;
    if (currentOutput() != before)
        m_drafts.outputChanged();
    if (outputsChanged)
        rebuildMenu();
    render();
}

void AudioCardContent::rebuildMenu()
{
    m_menu->clear();
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor text = OnePalette::text().resolve(appearance);
    const AudioCardModel model = AudioCardModel::make(m_status, m_error, m_isChanging, m_drafts, m_small);
    for (const AudioCardModel::MenuEntry& entry : model.entries) {
        QAction* action = m_menu->addAction(QIcon(SymbolIcon::pixmap(entry.symbol, text, 14, devicePixelRatioF())), ControlText::literal(entry.name));
        action->setData(entry.id);
        const std::uint32_t id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT outputChosen(id); });
    }
}

void AudioCardContent::render()
{
    m_model = AudioCardModel::make(m_status, m_error, m_isChanging, m_drafts, m_small);
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor text = OnePalette::text().resolve(appearance);

    static_cast<QVBoxLayout*>(layout())->setSpacing(int(m_model.spacing));
    m_outputButton->setFace(m_model.outputSymbol, m_model.outputName, m_model.menuFontSize, text, primary(appearance, 0.045));
    m_outputButton->setEnabled(m_model.menuEnabled);

    m_mute->setIcon(QIcon(SymbolIcon::pixmap(m_model.muteSymbol, text, 13, devicePixelRatioF())));
    m_mute->setProperty("symbol", m_model.muteSymbol);
    m_mute->setAccessibleName(m_model.muteAccessibleName);
    m_mute->setEnabled(m_model.muteEnabled);

    // A slider under the pointer keeps its own position; only the model's value is shown otherwise.
    if (!m_volume->isSliderDown()) {
        const QSignalBlocker block(m_volume);
        m_volume->setValue(sliderPosition(m_model.volumeShown));
    }
    m_volume->setEnabled(m_model.volumeEnabled);
    m_percent->setText(m_model.percentText);

    if (!m_balance->isSliderDown()) {
        const QSignalBlocker block(m_balance);
        m_balance->setValue(sliderPosition(m_model.balanceShown));
    }
    m_balance->setEnabled(m_model.balanceEnabled);
    m_balance->setToolTip(m_model.balanceTooltip);
    m_right->setText(m_model.rightLabel);

    m_note->setVisible(m_model.hardwareNote.has_value());
    m_note->setText(m_model.hardwareNote.value_or(QString()));
    m_errorLabel->setVisible(m_model.error.has_value());
    m_errorLabel->setText(m_model.error.value_or(QString()));
}

void AudioCardContent::applyAppearance()
{
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor text = OnePalette::text().resolve(appearance);
    const QColor muted = OnePalette::muted().resolve(appearance);
    setTextColor(m_percent, text);
    setTextColor(m_left, muted);
    setTextColor(m_right, muted);
    setTextColor(m_note, muted);
    setTextColor(m_errorLabel, OnePalette::standardRed().resolve(appearance));
    QColor mark = muted;
    mark.setAlphaF(0.5);
    m_balance->setCentreMark(true, mark);
    rebuildMenu();
    render();
}

void AudioCardContent::showEvent(QShowEvent* event)
{
    CardContentView::showEvent(event);
    if (m_monitor)
        bringQuickStatusOnScreen(*m_monitor, UserDefaults::standard());
    Q_EMIT cameOnScreen();
}
