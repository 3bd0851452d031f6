#include "SectionView/MonitorComponentCard.h"

#include "SectionView/CardPrimitives.h"
#include "SectionView/CleanupVisuals.h"
#include "SectionView/SystemCardContents.h"

#include "Core/L10n.h"
#include "Platform/DesktopTools.h"
#include "UI/Appearance.h"
#include "UI/EasedValue.h"
#include "UI/FittedText.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/Spinner.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

Appearance currentAppearance()
{
    return AppearanceManager::shared().current();
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The kind's symbol on a rounded tile of its tint.
class SymbolTile : public QWidget {
public:
    SymbolTile(MonitorComponentKind kind, QWidget* parent)
        : QWidget(parent)
        , m_kind(kind)
    {
    }
    void setMetrics(int tile, qreal symbolSize)
    {
        m_symbolSize = symbolSize;
        setFixedSize(tile, tile);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = ::tint(m_kind);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(tile, withAlpha(tint, 0.13));
        const qreal side = m_symbolSize + 2;
        const QRectF symbol(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        SymbolIcon::paint(painter, symbol, ::symbol(m_kind), tint);
    }

private:
    MonitorComponentKind m_kind;
    qreal m_symbolSize = 12;
};

} // namespace

// The mint ring of a finished clean-up. Lit, it lies on the card's edge; as it fades it grows
// outward by 4 percent, beyond the card, so it lives beside the card in the card's parent (over
// the card, taking no clicks) with room around the card for its growth.
class CardFlashRing : public QWidget {
public:
    explicit CardFlashRing(MonitorComponentCard* card)
        : QWidget(card->parentWidget() ? card->parentWidget() : card)
        , m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // The ring's reach beyond the card when it has grown by 4 percent, plus its stroke.
    int reach() const { return int(std::ceil(0.02 * std::max(m_card->width(), m_card->height()) + 2)); }

    void follow()
    {
        const int pad = reach();
        const QRect card = parentWidget() == m_card ? m_card->rect() : m_card->geometry();
        setGeometry(card.adjusted(-pad, -pad, pad, pad));
        raise();
    }

    void show(qreal flash, qreal radius)
    {
        m_flash = flash;
        m_radius = radius;
        if (flash <= 0) {
            hide();
            return;
        }
        if (isHidden()) {
            follow();
            QWidget::show();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int pad = reach();
        const QRectF card = QRectF(rect()).adjusted(pad, pad, -pad, -pad);
        const qreal scale = 1.0 + 0.04 * (1.0 - m_flash);
        painter.translate(card.center());
        painter.scale(scale, scale);
        painter.translate(-card.center());
        painter.setPen(QPen(withAlpha(OnePalette::mint(), 0.7 * m_flash), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card, m_radius, m_radius);
    }

private:
    MonitorComponentCard* m_card;
    qreal m_flash = 0;
    qreal m_radius = 20;
};

CleanupButton::CleanupButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_spinner(new Spinner(12, this))
    , m_checkmark(new EasedValue(0, 200, QEasingCurve::OutCubic, this))
{
    connect(m_checkmark, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));
    setFixedSize(24, 24);
    m_spinner->setColor(OnePalette::lavender());
    m_spinner->setGeometry(6, 6, 12, 12);
    m_spinner->hide();
    setAccessibleName(L10n::string(QStringLiteral("清理本应用缓存")));
    KeyboardFocus::addRing(this, 6);
}

void CleanupButton::setLook(bool isCleaning, bool completed, bool animate)
{
    m_cleaning = isCleaning;
    m_completed = completed;
    m_checkmark->setTarget(completed ? 1.0 : 0.0, animate && EasedValue::shouldAnimate(this));
    m_spinner->setVisible(isCleaning);
    setEnabled(!isCleaning);
    update();
}

void CleanupButton::paintEvent(QPaintEvent*)
{
    if (m_cleaning)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal checkmark = checkmarkOpacity();
    if (checkmark > 0) {
        painter.setOpacity(checkmark);
        SymbolIcon::paint(painter, QRectF(5, 5, 14, 14), QStringLiteral("checkmark"), OnePalette::mint());
    }
    if (checkmark < 1) {
        painter.setOpacity(1 - checkmark);
        painter.setPen(QPen(OnePalette::lavender(), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(BroomIcon::path(QRectF(3.5, 3.5, 17, 17)));
    }
}

qreal CleanupButton::checkmarkOpacity() const
{
    return m_checkmark->value();
}

SettingsPaneButton::SettingsPaneButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(24, 24);
    setCursor(Qt::ArrowCursor);
    KeyboardFocus::addRing(this, 6);
}

void SettingsPaneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, QRectF(6, 6, 12, 12), QStringLiteral("gearshape"), OnePalette::muted().resolve(currentAppearance()));
}

MonitorComponentCard::MonitorComponentCard(const DashboardCardConfig& config, bool compact, CardContentView* content,
                                           QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_compact(compact)
    , m_symbolTile(new SymbolTile(config.kind, this))
    , m_title(new FittedLabel(this))
    , m_subtitle(new FittedLabel(this))
    , m_errorLine(new FittedLabel(this))
    , m_flashAnimation(new QVariantAnimation(this))
    , m_stack(new QVBoxLayout(this))
    , m_header(new QHBoxLayout)
{
    setAttribute(Qt::WA_Hover, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_title->setText(title(config.kind));
    m_title->setColorPair(OnePalette::text());
    m_title->setMinimumScale(0.8);
    m_subtitle->setText(subtitle(config.kind));
    m_subtitle->setBaseFont(UiFonts::sans(10));
    m_subtitle->setColorPair(OnePalette::muted());
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);

    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(9);
    m_header->addWidget(m_symbolTile, 0, Qt::AlignVCenter);
    m_header->addLayout(titles, 1);
    m_header->addSpacing(4);

    QWidget* accessory = nullptr;
    switch (CardModel::headerAccessory(config.kind)) {
    case CardModel::HeaderAccessory::statusDot: {
        // The dot sits centred in the 24-pixel accessory frame.
        auto* frame = new QWidget(this);
        frame->setFixedSize(24, 24);
        m_dot = new StatusDot(frame);
        m_dot->move((24 - m_dot->width()) / 2, (24 - m_dot->height()) / 2);
        accessory = frame;
        break;
    }
    case CardModel::HeaderAccessory::cleanupPlaceholder:
        m_cleanupButton = new CleanupButton(this);
        connect(m_cleanupButton, &QAbstractButton::clicked, this, [this] {
            if (m_cleanMemory && !m_isCleaning)
                m_cleanMemory();
        });
        accessory = m_cleanupButton;
        break;
    case CardModel::HeaderAccessory::settingsButton:
        m_settingsButton = new SettingsPaneButton(this);
        m_settingsButton->setToolTip(L10n::string(CardModel::settingsButtonKey(config.kind)));
        m_settingsButton->setAccessibleName(m_settingsButton->toolTip());
        connect(m_settingsButton, &QAbstractButton::clicked, this, &MonitorComponentCard::openSettingsPane);
        accessory = m_settingsButton;
        break;
    }
    m_header->addWidget(accessory, 0, Qt::AlignVCenter);

    m_content = content ? content : makeSystemCardContent(config.kind);
    if (!m_content)
        m_content = new CardContentView;
    m_content->setParent(this);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_errorLine->setBaseFont(UiFonts::sans(9));
    m_errorLine->setColorPair(OnePalette::coralText());
    m_errorLine->hide();

    m_stack->addLayout(m_header);
    m_stack->addWidget(m_content, 1);
    m_stack->addWidget(m_errorLine);

    if (config.kind == MonitorComponentKind::memory) {
        m_sweep = new MemoryCleanupSweep(this);
        m_sweep->raise();
    }

    const CardModel::TapAction tap = CardModel::tapAction(config.kind);
    if (tap != CardModel::TapAction::none)
        setToolTip(L10n::string(CardModel::tapTooltipKey(tap)));
    if (m_cleanupButton)
        m_cleanupButton->setToolTip(CardModel::cleanupTooltip(false, std::nullopt));

    m_flashAnimation->setDuration(900);
    m_flashAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_flashAnimation->setStartValue(1.0);
    m_flashAnimation->setEndValue(0.0);
    connect(m_flashAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_flash = value.toReal();
        showFlash();
    });
    m_completedTimer.setSingleShot(true);
    m_completedTimer.setInterval(1200);
    connect(&m_completedTimer, &QTimer::timeout, this, [this] {
        // The one change of the sequence that fades: the broom comes back over 0.2 s.
        m_cleanupCompleted = false;
        applyCleanupLook(true);
    });

    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, [this] {
        updateStatus();
        update();
    });

    applyMode();
    updateStatus();
}

void MonitorComponentCard::applyMode()
{
    const CardMetrics metrics = cardMetrics(m_compact);
    m_stack->setContentsMargins(metrics.padding, metrics.padding, metrics.padding, metrics.padding);
    m_stack->setSpacing(metrics.spacing);
    static_cast<SymbolTile*>(m_symbolTile)->setMetrics(metrics.symbolTile, metrics.symbolSize);
    m_title->setBaseFont(UiFonts::sans(metrics.titleSize, QFont::DemiBold));
    m_subtitle->setVisible(showsSubtitle());
    m_content->setCardSize(m_compact, m_config.size == DashboardCardSize::small);
    if (m_sweep)
        m_sweep->setCornerRadius(metrics.cornerRadius);
    setMinimumHeight(metrics.minimumHeight(m_config.size));
    updateGeometry();
    update();
}

void MonitorComponentCard::setConfig(const DashboardCardConfig& config)
{
    // A card stays with its kind; only the size and the enabled flag change in place.
    if (config.kind != m_config.kind)
        return;
    const bool resized = config.size != m_config.size;
    m_config = config;
    if (resized)
        applyMode();
}

bool MonitorComponentCard::showsSubtitle() const
{
    return CardModel::showsSubtitle(m_compact, m_config.size);
}

void MonitorComponentCard::showSystem(const SystemSnapshot& system)
{
    m_system = system;
    m_content->showSystem(system);
    updateStatus();
}

void MonitorComponentCard::showHistories(const MonitorHistories& histories)
{
    m_content->showHistories(histories);
}

void MonitorComponentCard::setPrimaryLimitUsed(std::optional<double> fraction)
{
    m_primaryLimitUsed = fraction;
    updateStatus();
}

void MonitorComponentCard::setCleanMemoryHandler(std::function<void()> handler)
{
    m_cleanMemory = std::move(handler);
}

QColor MonitorComponentCard::statusColor() const
{
    return CardModel::statusColor(m_config.kind, CardModel::primaryValue(m_config.kind, m_system, m_primaryLimitUsed),
                                  currentAppearance());
}

double MonitorComponentCard::primaryProgress() const
{
    return CardModel::primaryProgress(CardModel::primaryValue(m_config.kind, m_system, m_primaryLimitUsed));
}

void MonitorComponentCard::updateStatus()
{
    if (m_dot)
        m_dot->setColor(statusColor());
}

void MonitorComponentCard::setCleanupState(bool isCleaning, const std::optional<QString>& message)
{
    const bool messageChanged = message != m_cleanupMessage;
    m_isCleaning = isCleaning;
    m_cleanupMessage = message;
    if (m_sweep)
        m_sweep->setCleaning(isCleaning && m_config.kind == MonitorComponentKind::memory);
    if (messageChanged)
        runCompletion();
    else
        applyCleanupLook();
}

void MonitorComponentCard::runCompletion()
{
    // A new message cancels a run still in progress.
    m_completedTimer.stop();
    m_flashAnimation->stop();
    if (m_config.kind != MonitorComponentKind::memory || !m_cleanupMessage) {
        m_cleanupCompleted = false;
        m_flash = 0;
        showFlash();
        applyCleanupLook();
        return;
    }
    m_cleanupCompleted = true;
    if (AppearanceManager::shared().reduceMotion()) {
        // Lit and put out in the same step: no flash is seen.
        m_flash = 0;
    } else {
        m_flash = 1;
        m_flashAnimation->start();
    }
    showFlash();
    m_completedTimer.start();
    applyCleanupLook();
}

void MonitorComponentCard::applyCleanupLook(bool animate)
{
    const bool memory = m_config.kind == MonitorComponentKind::memory;
    m_content->setCleanupLook(memory && m_isCleaning, memory && m_cleanupCompleted);
    if (m_cleanupButton) {
        m_cleanupButton->setLook(m_isCleaning, m_cleanupCompleted, animate);
        m_cleanupButton->setToolTip(CardModel::cleanupTooltip(m_isCleaning, m_cleanupMessage));
    }
    update();
}

void MonitorComponentCard::setActionError(std::optional<QString> error)
{
    m_actionError = std::move(error);
    m_errorLine->setText(m_actionError.value_or(QString()));
    m_errorLine->setVisible(m_actionError.has_value());
    updateGeometry();
}

void MonitorComponentCard::performTap()
{
    const CardModel::TapAction action = CardModel::tapAction(m_config.kind);
    const auto settle = [this, action](bool opened) {
        setActionError(opened ? std::nullopt : std::optional<QString>(L10n::string(CardModel::tapFailureKey(action))));
    };
    // A tool that started but quit at once (another desktop's settings) opened nothing either.
    const auto endedEarly = [card = QPointer<MonitorComponentCard>(this), settle] {
        if (card)
            settle(false);
    };
    DesktopTools& actions = DesktopTools::shared();
    switch (action) {
    case CardModel::TapAction::none:
        return;
    case CardModel::TapAction::systemMonitor:
        settle(actions.openActivityMonitor(endedEarly));
        return;
    case CardModel::TapAction::memoryMonitor:
        actions.openMemoryMonitor(settle, endedEarly);
        return;
    case CardModel::TapAction::powerSettings:
        settle(actions.openBatterySettings(endedEarly));
        return;
    }
}

void MonitorComponentCard::openSettingsPane()
{
    // As on the other desktop, a failed open of the settings is not reported.
    if (m_config.kind == MonitorComponentKind::wifi)
        DesktopTools::shared().openNetworkSettings();
    else if (m_config.kind == MonitorComponentKind::audio)
        DesktopTools::shared().openSoundSettings();
}

void MonitorComponentCard::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void MonitorComponentCard::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        performTap();
    QWidget::mouseReleaseEvent(event);
}

void MonitorComponentCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown anew (the popover opening), a message left from an earlier clean-up replays its
    // completed look.
    if (!event->spontaneous())
        runCompletion();
}

void MonitorComponentCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_sweep)
        m_sweep->setGeometry(rect());
    if (m_flashRing && !m_flashRing->isHidden())
        m_flashRing->follow();
}

void MonitorComponentCard::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_flashRing && !m_flashRing->isHidden())
        m_flashRing->follow();
}

void MonitorComponentCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_flashRing)
        m_flashRing->hide();
}

void MonitorComponentCard::showFlash()
{
    if (m_flash <= 0 && !m_flashRing)
        return;
    if (!m_flashRing)
        m_flashRing = new CardFlashRing(this);
    m_flashRing->show(isVisible() ? m_flash : 0, cardMetrics(m_compact).cornerRadius);
}

QWidget* MonitorComponentCard::flashRing() const
{
    return m_flashRing;
}

MonitorComponentCard::~MonitorComponentCard()
{
    // The ring may live in the parent; it goes with the card.
    delete m_flashRing.data();
}

int MonitorComponentCard::heightForWidth(int width) const
{
    const int natural = m_stack->hasHeightForWidth() ? m_stack->totalHeightForWidth(width) : m_stack->totalSizeHint().height();
    return std::max(natural, cardMetrics(m_compact).minimumHeight(m_config.size));
}

QSize MonitorComponentCard::sizeHint() const
{
    const QSize natural = m_stack->totalSizeHint();
    return QSize(natural.width(), std::max(natural.height(), cardMetrics(m_compact).minimumHeight(m_config.size)));
}

QSize MonitorComponentCard::minimumSizeHint() const
{
    return QSize(0, cardMetrics(m_compact).minimumHeight(m_config.size));
}

void MonitorComponentCard::paintEvent(QPaintEvent*)
{
    const CardMetrics metrics = cardMetrics(m_compact);
    const Appearance appearance = currentAppearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(rect());
    QPainterPath shape;
    shape.addRoundedRect(card, metrics.cornerRadius, metrics.cornerRadius);
    painter.fillPath(shape, OnePalette::card().resolve(appearance));

    // The corner glow: a circle of the tint as wide as the glow frame, centred on the frame's
    // height, moved 28 right and 34 up, soft at its rim and cut off at the card's edge.
    painter.save();
    painter.setClipPath(shape);
    const qreal diameter = metrics.glowWidth;
    const QPointF centre(card.right() - diameter / 2 + 28, card.center().y() - 34);
    QRadialGradient glow(centre, diameter / 2 + 2);
    const QColor tint = ::tint(m_config.kind);
    glow.setColorAt(0.0, withAlpha(tint, 0.12));
    glow.setColorAt(1.0 - 4.0 / (diameter + 4), withAlpha(tint, 0.12));
    glow.setColorAt(1.0, withAlpha(tint, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, diameter / 2 + 2, diameter / 2 + 2);
    painter.restore();

    QPen border(withAlpha(OnePalette::text().resolve(appearance), 0.055), 0.5);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), metrics.cornerRadius, metrics.cornerRadius);

}
