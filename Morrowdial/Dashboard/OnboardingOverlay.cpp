#include "Dashboard/OnboardingOverlay.h"

#include "Dashboard/SpacedText.h"
#include "Dashboard/WelcomeBanner.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/Spinner.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

using OnboardingCoach::Action;
using OnboardingCoach::Look;
using Step = DashboardOnboardingStep;

constexpr int kCardPadding = 22;
constexpr qreal kTextLineGap = 3;

Appearance currentAppearance()
{
    return AppearanceManager::shared().current();
}

QColor primary()
{
    return OnePalette::text().resolve(currentAppearance());
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(std::clamp<qreal>(alpha, 0, 1)));
    return color;
}

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The footer's plain text button in the muted colour.
class FooterTextButton : public QAbstractButton {
public:
    explicit FooterTextButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setFont(UiFonts::sans(11, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        KeyboardFocus::addRing(this, 6);
    }
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 8, 31); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(OnboardingPrimaryButton::contentOpacity(isEnabled()) * (isDown() ? 0.7 : 1.0));
        painter.setPen(OnePalette::muted().resolve(currentAppearance()));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The cross in the card's corner.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setToolTip(L10n::string(QStringLiteral("跳过引导")));
        setAccessibleName(toolTip());
        KeyboardFocus::addRing(this, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(primary(), isDown() ? 0.12 : 0.065));
        painter.drawEllipse(QRectF(rect()));
        SymbolIcon::paint(painter, QRectF(7, 7, 10, 10), QStringLiteral("xmark"), OnePalette::muted().resolve(currentAppearance()));
    }
};

// A feature of the welcome step: symbol and title on a faint capsule.
class Chip : public QWidget {
public:
    Chip(const QString& symbol, const QString& title, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_title(L10n::string(title))
    {
        setFont(UiFonts::sans(9.5, QFont::Medium));
        setFixedHeight(26);
        setFixedWidth(sizeHint().width());
    }
    QString title() const { return m_title; }
    QSize sizeHint() const override { return QSize(9 + 11 + 5 + fontMetrics().horizontalAdvance(m_title) + 9, 26); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(primary(), 0.05));
        painter.drawRoundedRect(QRectF(rect()), 13, 13);
        const QColor muted = OnePalette::muted().resolve(currentAppearance());
        SymbolIcon::paint(painter, QRectF(9, 7.5, 11, 11), m_symbol, muted);
        painter.setPen(muted);
        painter.setFont(font());
        painter.drawText(QRectF(9 + 11 + 5, 0, width() - 9 - 11 - 5 - 9 + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }

private:
    QString m_symbol;
    QString m_title;
};

// One capsule per step; the current one long and coral.
class StepDots : public QWidget {
public:
    static constexpr int gap = 5;

    StepDots(Step current, QWidget* parent) : QWidget(parent), m_current(current)
    {
        const int count = int(DashboardOnboardingSteps::allCases().size());
        setFixedSize(20 + (count - 1) * 7 + (count - 1) * gap, 7);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        qreal x = 0;
        for (Step step : DashboardOnboardingSteps::allCases()) {
            const bool current = step == m_current;
            const qreal width = current ? 20 : 7;
            painter.setBrush(current ? OnePalette::coral() : withAlpha(primary(), 0.12));
            painter.drawRoundedRect(QRectF(x, 0, width, 7), 3.5, 3.5);
            x += width + gap;
        }
    }

private:
    Step m_current;
};

// The step's icon over its breathing coral halo. A frame repaints this widget alone: it paints
// every pixel of its rectangle (the card's own colour first), so nothing beneath it is drawn again,
// and the mascot or symbol comes from a picture made once for the size, pixel density and
// appearance it is shown in. At its largest the halo reaches beyond the icon's frame, which is all
// the card's layout gives it (`slot`): the icon stands over the slot with a margin round it.
class CoachIcon : public QWidget {
public:
    CoachIcon(const OnboardingCoach::StepContent& content, const DashboardOnboardingOverlay* overlay,
              OnboardingBreathingCounts* counts, QWidget* slot)
        : QWidget(slot->parentWidget())
        , m_symbol(content.symbol)
        , m_frame(content.iconSize)
        , m_margin(int(std::ceil(content.iconSize * (kHaloLargest - 1) / 2)) + 1)
        , m_overlay(overlay)
        , m_counts(counts)
        , m_slot(slot)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(m_frame + 2 * m_margin, m_frame + 2 * m_margin);
        slot->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_slot && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            follow();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        ++m_counts->frames;
        const Appearance appearance = currentAppearance();
        const qreal ratio = devicePixelRatioF();
        if (m_still.isNull() || m_stillRatio != ratio || m_stillAppearance != appearance || m_stillSize != size())
            buildStill(ratio, appearance);

        const qreal phase = m_overlay->breathingPhase();
        QPainter painter(this);
        painter.fillRect(rect(), OnePalette::card().resolve(appearance));
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const qreal haloRadius = m_frame / 2.0 * (kHaloSmallest + (kHaloLargest - kHaloSmallest) * phase);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(OnePalette::coral(), 0.18 + (0.1 - 0.18) * phase));
        painter.drawEllipse(centre, haloRadius, haloRadius);
        // Between whole pixels the picture is blended, so that the slow swing does not step.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_symbol.isEmpty()) {
            painter.drawPixmap(m_stillOrigin + QPointF(0, 2 - 4 * phase), m_still);
        } else {
            // Drawn from the picture at its largest, shrinking to its resting size.
            const qreal scale = kSymbolSize * (0.96 + (1.06 - 0.96) * phase) / m_still.deviceIndependentSize().width();
            painter.translate(centre);
            painter.scale(scale, scale);
            painter.drawPixmap(m_stillOrigin, m_still);
        }
    }

private:
    void follow()
    {
        move(m_slot->pos() - QPoint(m_margin, m_margin));
    }

    // The mascot with its shadow, or the symbol at its largest, on a clear background.
    void buildStill(qreal ratio, Appearance appearance)
    {
        ++m_counts->stillBuilds;
        m_stillRatio = ratio;
        m_stillAppearance = appearance;
        m_stillSize = size();
        if (!m_symbol.isEmpty()) {
            m_still = SymbolIcon::pixmap(m_symbol, OnePalette::coral(), int(std::ceil(kSymbolSize * 1.06)), ratio);
            m_stillOrigin = QPointF(-m_still.deviceIndependentSize().width() / 2, -m_still.deviceIndependentSize().height() / 2);
            return;
        }
        // The mascot centred (its offset is added per frame), with room for its shadow.
        const QRectF mascot(0, 0, 58, 58);
        const QRectF area = mascot.adjusted(-kMascotShadowRadius / 2, -kMascotShadowRadius / 2, kMascotShadowRadius / 2,
                                            kMascotShadowRadius / 2 + kMascotShadowOffset);
        QPixmap picture((area.size() * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.translate(-area.topLeft());
        paintMascot(painter, mascot, 17, kMascotShadowRadius, kMascotShadowOffset);
        painter.end();
        m_still = picture;
        const QPointF centre = QRectF(rect()).center();
        m_stillOrigin = QPointF(centre.x() - 29, centre.y() - 29) + area.topLeft();
    }

    // The halo's diameter against the frame's, at rest and at its largest.
    static constexpr qreal kHaloSmallest = 0.92;
    static constexpr qreal kHaloLargest = 1.12;
    static constexpr qreal kSymbolSize = 21;
    static constexpr qreal kMascotShadowRadius = 10;
    static constexpr qreal kMascotShadowOffset = 5;

    QString m_symbol;
    int m_frame;
    int m_margin;
    const DashboardOnboardingOverlay* m_overlay;
    OnboardingBreathingCounts* m_counts;
    QWidget* m_slot;
    QPixmap m_still;
    QPointF m_stillOrigin;
    qreal m_stillRatio = 0;
    Appearance m_stillAppearance = Appearance::Light;
    QSize m_stillSize;
};

// The coach card's surface: the card colour, opaque so that the breathing icon can paint its own
// background, with a faint outline.
class CoachCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withAlpha(primary(), 0.1), 0.5));
        painter.setBrush(OnePalette::card().resolve(currentAppearance()));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 20, 20);
    }
};

} // namespace

OnboardingConnectionStatus OnboardingConnectionStatus::of(const AgentAuthorizationCoordinator* coordinator)
{
    if (!coordinator)
        return {};
    return OnboardingConnectionStatus{coordinator->isConnecting(), coordinator->progressText(), coordinator->feedback()};
}

namespace OnboardingCoach {

StepContent content(DashboardOnboardingStep step)
{
    switch (step) {
    case Step::welcome:
        return {QString(), QStringLiteral("先把常看的，留在手边"),
                QStringLiteral("Morrowdial 会安静地待在菜单栏。花半分钟过一遍，之后怎么摆都由你。"), true, false, 72, 22};
    case Step::overview:
        return {QStringLiteral("rectangle.3.group"), QStringLiteral("总览：打开就能看懂"),
                QStringLiteral("CPU、内存、磁盘和今天的 Agent 用量都放在这里。平时打开这一页就够了。")};
    case Step::system:
        return {QStringLiteral("cpu"), QStringLiteral("系统资源：哪里吃紧，一眼就知道"),
                QStringLiteral("卡顿、发热或网速不对时，来这里看 CPU、内存、磁盘、电池、网络和散热。")};
    case Step::agents:
        return {QStringLiteral("sparkles"), QStringLiteral("Agent 用量：只差一次目录连接"),
                QStringLiteral("用过哪个就连哪个。Morrowdial 只在这台 Mac 上统计数字，不看你的提示词和代码。"), false, true};
    case Step::components:
        return {QStringLiteral("square.grid.2x2"), QStringLiteral("组件管理：只留你关心的"),
                QStringLiteral("主窗口和菜单栏弹层是两套布局。常看的打开，不常看的收起来，顺序和尺寸也能调。")};
    case Step::setup:
        return {QStringLiteral("slider.horizontal.3"), QStringLiteral("最后，按你的习惯收一下尾"),
                QStringLiteral("设置里还能改菜单栏显示、刷新频率和登录后启动。默认值可以直接用，不用一次全改完。")};
    }
    return {};
}

qreal backdropOpacity(DashboardOnboardingStep step)
{
    return step == Step::welcome ? 0.16 : 0.045;
}

int cardWidth(DashboardOnboardingStep step, int containerWidth)
{
    if (step == Step::welcome)
        return std::max(0, std::min(480, containerWidth));
    return std::clamp(containerWidth - 300, 360, 430);
}

QRect cardRect(DashboardOnboardingStep step, const QSize& container, int cardHeight)
{
    const int width = cardWidth(step, container.width());
    if (step == Step::welcome)
        return QRect((container.width() - width) / 2, (container.height() - cardHeight) / 2, width, cardHeight);
    return QRect(container.width() - 28 - width, container.height() - 26 - cardHeight, width, cardHeight);
}

QList<Button> footerButtons(DashboardOnboardingStep step, int missingAgentCount, bool isConnecting)
{
    QList<Button> buttons;
    if (step != Step::welcome)
        buttons.append({QStringLiteral("上一步"), Action::back, Look::footerText, !isConnecting});
    switch (step) {
    case Step::welcome:
        buttons.append({QStringLiteral("开始看看"), Action::next, Look::primary});
        return buttons;
    case Step::setup:
        buttons.append({QStringLiteral("就这样"), Action::skip, Look::footerText});
        buttons.append({QStringLiteral("去设置"), Action::openSettings, Look::primary});
        return buttons;
    case Step::agents:
        if (missingAgentCount >= 1) {
            buttons.append({QStringLiteral("先跳过"), Action::next, Look::footerText, !isConnecting});
            if (isConnecting)
                buttons.append({QStringLiteral("正在连接"), Action::connectAgents, Look::primary, false, QString(), true});
            else
                buttons.append({QStringLiteral("连接日志"), Action::connectAgents, Look::primary, true,
                                QStringLiteral("folder.badge.plus")});
            return buttons;
        }
        break;
    default:
        break;
    }
    buttons.append({QStringLiteral("下一步"), Action::next, Look::primary});
    return buttons;
}

ConnectionLine connectionLine(const OnboardingConnectionStatus& status, int missingAgentCount)
{
    if (status.isConnecting)
        return {true, QString(), status.progressText.value_or(L10n::string(QStringLiteral("正在打开目录选择…"))),
                OnePalette::coral(), true, false};
    if (status.feedback) {
        switch (status.feedback->kind) {
        case AgentAuthorizationFeedbackKind::success:
            return {false, QStringLiteral("checkmark.circle.fill"), status.feedback->message(), OnePalette::mint(), false, true};
        case AgentAuthorizationFeedbackKind::notice:
            return {false, QStringLiteral("info.circle.fill"), status.feedback->message(), OnePalette::blue(), false, true};
        case AgentAuthorizationFeedbackKind::error:
            return {false, QStringLiteral("exclamationmark.triangle.fill"), status.feedback->message(), OnePalette::coral(),
                    false, true};
        }
    }
    if (missingAgentCount != 0)
        return {false, QStringLiteral("folder"), L10n::format(QStringLiteral("还有 %d 个来源没连接"), missingAgentCount),
                OnePalette::blue(), false, false};
    return {false, QStringLiteral("checkmark.circle.fill"), L10n::string(QStringLiteral("日志目录已连好")), OnePalette::mint(),
            true, false};
}

qreal breathingPhaseAt(qint64 elapsedMilliseconds)
{
    constexpr qreal period = 1050.0;
    const qreal t = std::fmod(std::max<qreal>(0, qreal(elapsedMilliseconds)) / period, 2.0);
    const qreal linear = t < 1.0 ? t : 2.0 - t;
    return (1.0 - std::cos(M_PI * linear)) / 2.0;
}

} // namespace OnboardingCoach

OnboardingPrimaryButton::OnboardingPrimaryButton(QWidget* parent) : QAbstractButton(parent)
{
    // A click takes no focus: the card goes after most clicks, and Qt hands the focus of a
    // widget that goes on as if by Tab, ringing whichever sidebar row comes next.
    setFocusPolicy(Qt::TabFocus);
    setFont(UiFonts::sans(11, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(31);
    KeyboardFocus::addRing(this, 8);
    m_spinner = new Spinner(12, this);
    m_spinner->setColor(Qt::white);
    m_spinner->hide();
}

void OnboardingPrimaryButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

void OnboardingPrimaryButton::setShowsProgress(bool shows)
{
    m_showsProgress = shows;
    m_spinner->setVisible(shows);
    updateGeometry();
    update();
}

QSize OnboardingPrimaryButton::sizeHint() const
{
    const bool lead = m_showsProgress || !m_symbol.isEmpty();
    return QSize(14 + (lead ? 12 + 7 : 0) + fontMetrics().horizontalAdvance(text()) + 14, 31);
}

void OnboardingPrimaryButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    m_spinner->move(14, (height() - 12) / 2);
}

void OnboardingPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(contentOpacity(isEnabled()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(OnePalette::labelFill(OnePalette::coral()), fillOpacity(isDown())));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    int x = 14;
    if (m_showsProgress) {
        x += 12 + 7;
    } else if (!m_symbol.isEmpty()) {
        SymbolIcon::paint(painter, QRectF(x, (height() - 12) / 2.0, 12, 12), m_symbol, Qt::white);
        x += 12 + 7;
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x - 14 + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

DashboardOnboardingOverlay::DashboardOnboardingOverlay(DashboardOnboardingStep step,
                                                       AgentAuthorizationCoordinator* authorization,
                                                       int missingAgentCount, OnboardingOverlayActions actions,
                                                       QWidget* parent)
    : QWidget(parent)
    , m_step(step)
    , m_authorization(authorization)
    , m_missingAgentCount(missingAgentCount)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("onboardingOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    m_breathing.setInterval(breathingFrameMilliseconds);
    connect(&m_breathing, &QTimer::timeout, this, [this] {
        if (m_icon)
            m_icon->update();
    });
    buildCard();
    if (m_authorization)
        connect(m_authorization, &AgentAuthorizationCoordinator::changed, this, &DashboardOnboardingOverlay::refresh);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, [this] {
        applyColors();
        updateBreathing();
    });
    refresh();
    applyColors();
}

void DashboardOnboardingOverlay::buildCard()
{
    const OnboardingCoach::StepContent content = OnboardingCoach::content(m_step);
    m_card = new CoachCard(this);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* iconSlot = new QWidget(m_card);
    iconSlot->setFixedSize(content.iconSize, content.iconSize);
    header->addWidget(iconSlot, 0, Qt::AlignTop);
    m_icon = new CoachIcon(content, this, &m_breathingCounts, iconSlot);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    QFont titleFont = UiFonts::sans(content.titleSize, QFont::Bold);
    m_title = new SpacedText(L10n::string(content.title), titleFont, 0, m_card);
    m_text = new SpacedText(L10n::string(content.text), UiFonts::sans(12), kTextLineGap, m_card);
    texts->addWidget(m_title);
    texts->addWidget(m_text);
    header->addLayout(texts, 1);
    m_close = new CloseButton(m_card);
    header->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_close, &QAbstractButton::clicked, this, [this] { call(Action::skip); });
    column->addLayout(header);

    if (content.showsChips) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        const std::pair<QString, QString> features[] = {
            {QStringLiteral("menubar.rectangle"), QStringLiteral("菜单栏常驻")},
            {QStringLiteral("lock.shield"), QStringLiteral("数据留在本机")},
            {QStringLiteral("square.grid.2x2"), QStringLiteral("组件随你调")},
        };
        for (const auto& [symbol, title] : features)
            chips->addWidget(new Chip(symbol, title, m_card));
        chips->addStretch(1);
        column->addLayout(chips);
    }

    if (content.showsConnection) {
        m_connection = new QWidget(m_card);
        auto* line = new QHBoxLayout(m_connection);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(9);
        m_connectionSpinner = new Spinner(12, m_connection);
        m_connectionSymbol = new QLabel(m_connection);
        m_connectionSymbol->setFixedSize(12, 12);
        m_connectionText = makeLabel(QString(), UiFonts::sans(10.5, QFont::Medium), m_connection);
        line->addWidget(m_connectionSpinner, 0, Qt::AlignVCenter);
        line->addWidget(m_connectionSymbol, 0, Qt::AlignVCenter);
        line->addWidget(m_connectionText, 1);
        column->addWidget(m_connection);
    }

    m_footer = new QHBoxLayout;
    m_footer->setSpacing(7);
    m_footer->addWidget(new StepDots(m_step, m_card), 0, Qt::AlignVCenter);
    m_footer->addStretch(1);
    column->addLayout(m_footer);
}

void DashboardOnboardingOverlay::setMissingAgentCount(int count)
{
    if (count == m_missingAgentCount)
        return;
    m_missingAgentCount = count;
    refresh();
}

QAbstractButton* DashboardOnboardingOverlay::footerButton(OnboardingCoach::Action action) const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttonModels[i].action == action)
            return m_buttons[i];
    return nullptr;
}

void DashboardOnboardingOverlay::refresh()
{
    const OnboardingConnectionStatus status = OnboardingConnectionStatus::of(m_authorization);

    if (m_connection) {
        const OnboardingCoach::ConnectionLine line = OnboardingCoach::connectionLine(status, m_missingAgentCount);
        // The line is small text: the tone's text shade, which reads on the card.
        const QColor color = OnePalette::textShade(line.color).resolve(currentAppearance());
        m_connectionSpinner->setVisible(line.showsProgress);
        m_connectionSpinner->setColor(color);
        m_connectionSymbol->setVisible(!line.showsProgress);
        if (!line.showsProgress)
            m_connectionSymbol->setPixmap(SymbolIcon::pixmap(line.symbol, color, 12, devicePixelRatioF()));
        m_connectionText->setText(line.text);
        m_connectionText->setFont(UiFonts::sans(10.5, line.semibold ? QFont::DemiBold : QFont::Medium));
        m_connectionText->setWordWrap(line.wraps);
        setTextColor(m_connectionText, color);
    }

    const QList<OnboardingCoach::Button> models =
        OnboardingCoach::footerButtons(m_step, m_missingAgentCount, status.isConnecting);
    // The same buttons are kept and updated: a button may be the one whose click led here.
    bool sameSet = models.size() == m_buttonModels.size();
    for (int i = 0; sameSet && i < models.size(); ++i)
        sameSet = models[i].action == m_buttonModels[i].action && models[i].look == m_buttonModels[i].look;
    // A button that goes with the focus would hand it on as if by Tab, to the card's cross: the
    // focus waits on the card and goes to the new main button.
    QWidget* focus = window()->focusWidget();
    const bool focusOnOldButton = !sameSet && m_buttons.contains(focus);
    const bool ringOnOldButton = focusOnOldButton && KeyboardFocus::showsRing(focus);
    if (focusOnOldButton)
        m_card->setFocus(Qt::OtherFocusReason);
    if (!sameSet) {
        for (QAbstractButton* button : std::as_const(m_buttons)) {
            button->hide();
            m_footer->removeWidget(button);
            button->deleteLater();
        }
        m_buttons.clear();
        for (const OnboardingCoach::Button& model : models) {
            QAbstractButton* button = model.look == Look::primary ? static_cast<QAbstractButton*>(new OnboardingPrimaryButton(m_card))
                                                                  : new FooterTextButton(m_card);
            const Action action = model.action;
            connect(button, &QAbstractButton::clicked, this, [this, action] { call(action); });
            m_footer->addWidget(button, 0, Qt::AlignVCenter);
            m_buttons.append(button);
        }
    }
    m_buttonModels = models;
    for (int i = 0; i < models.size(); ++i) {
        QAbstractButton* button = m_buttons[i];
        button->setText(L10n::string(models[i].title));
        button->setEnabled(models[i].enabled);
        if (auto* primaryButton = qobject_cast<OnboardingPrimaryButton*>(button)) {
            primaryButton->setSymbol(models[i].symbol);
            primaryButton->setShowsProgress(models[i].showsProgress);
        }
        button->updateGeometry();
        button->show();
    }
    place();
    if (focusOnOldButton)
        KeyboardFocus::moveFocus(mainButton(), ringOnOldButton);
    // A flow that ended (its card rebuilt above for the sources it connected) gives the keyboard
    // to the card's main button: "下一步" once every source is connected, else "连接日志" again.
    if (!status.isConnecting)
        m_connectReturn.close();
}

void DashboardOnboardingOverlay::call(OnboardingCoach::Action action)
{
    // The action may replace this overlay; nothing of it is touched afterwards.
    std::function<void()> callback;
    switch (action) {
    case Action::back:
        callback = m_actions.onBack;
        break;
    case Action::next:
        callback = m_actions.onNext;
        break;
    case Action::skip:
        callback = m_actions.onSkip;
        break;
    case Action::connectAgents:
        callback = m_actions.onConnectAgents;
        // Disabled while the flow runs, the button would hand the focus on to the cross, where
        // the next Return ends the tour.
        m_connectReturn.open(footerButton(Action::connectAgents), m_card, [this] { return mainButton(); });
        break;
    case Action::openSettings:
        callback = m_actions.onOpenSettings;
        break;
    }
    const QPointer<DashboardOnboardingOverlay> self(this);
    if (callback)
        callback();
    // No flow began (nothing to connect it with): nothing to wait for.
    if (self && action == Action::connectAgents && !OnboardingConnectionStatus::of(m_authorization).isConnecting)
        m_connectReturn.close();
}

QRect DashboardOnboardingOverlay::cardGeometry() const
{
    const int width = OnboardingCoach::cardWidth(m_step, this->width());
    const int height = m_card->layout()->totalHeightForWidth(width);
    return OnboardingCoach::cardRect(m_step, size(), height);
}

void DashboardOnboardingOverlay::place()
{
    if (m_card)
        m_card->setGeometry(cardGeometry());
    update();
}

void DashboardOnboardingOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

qreal DashboardOnboardingOverlay::breathingPhase() const
{
    if (m_heldPhase)
        return *m_heldPhase;
    if (!m_breathing.isActive() || !m_breathingClock.isValid())
        return 0;
    return OnboardingCoach::breathingPhaseAt(m_breathingClock.elapsed());
}

void DashboardOnboardingOverlay::holdBreathing(std::optional<qreal> phase)
{
    m_heldPhase = phase ? std::optional<qreal>(std::clamp<qreal>(*phase, 0, 1)) : std::nullopt;
    updateBreathing();
    if (m_icon)
        m_icon->update();
}

void DashboardOnboardingOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    place();
    watchWindow();
    updateBreathing();
    // A window brought back from the taskbar shows its children again: the focus stayed.
    if (event->spontaneous())
        return;
    QWidget* focus = window()->focusWidget();
    if (!m_card->isAncestorOf(focus))
        m_focusBefore = focus;
    if (QAbstractButton* button = mainButton())
        KeyboardFocus::moveFocus(button);
}

void DashboardOnboardingOverlay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateBreathing();
    if (event->spontaneous())
        return;
    // Given back before Qt moves the focus on from the hidden card as if by Tab.
    QWidget* focus = window()->focusWidget();
    if (!m_card->isAncestorOf(focus))
        return;
    if (m_focusBefore && m_focusBefore->window() == window() && !isAncestorOf(m_focusBefore))
        KeyboardFocus::moveFocus(m_focusBefore);
    else
        focus->clearFocus();
}

// The window's own showing on screen: minimised, on another desktop or unmapped, it is not exposed
// and the breathing waits.
void DashboardOnboardingOverlay::watchWindow()
{
    QWindow* handle = window()->windowHandle();
    if (handle == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = handle;
    if (handle)
        handle->installEventFilter(this);
}

bool DashboardOnboardingOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Expose)
        // Told after the window's own handling, which may show or hide its widgets first.
        QMetaObject::invokeMethod(this, &DashboardOnboardingOverlay::updateBreathing, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void DashboardOnboardingOverlay::updateBreathing()
{
    const QWindow* handle = window()->windowHandle();
    const bool run = !m_heldPhase && isVisible() && !AppearanceManager::shared().reduceMotion() && !window()->isMinimized() && handle &&
                     handle->isExposed();
    if (run == m_breathing.isActive())
        return;
    if (run) {
        m_breathingClock.start();
        m_breathing.start();
    } else {
        m_breathing.stop();
    }
    // At rest when stopped; from rest when started.
    if (m_icon)
        m_icon->update();
}

QAbstractButton* DashboardOnboardingOverlay::mainButton() const
{
    for (int i = m_buttons.size() - 1; i >= 0; --i)
        if (m_buttonModels[i].look == Look::primary && m_buttons[i]->isEnabled())
            return m_buttons[i];
    for (QWidget* stop : tabStops())
        if (auto* button = qobject_cast<QAbstractButton*>(stop))
            return button;
    return nullptr;
}

// The card's controls Tab reaches, in the order a person reads them: the cross, then the footer.
QList<QWidget*> DashboardOnboardingOverlay::tabStops() const
{
    QList<QWidget*> stops;
    const auto add = [&stops](QWidget* widget) {
        if (widget && widget->isVisibleTo(widget->window()) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            stops.append(widget);
    };
    add(m_close);
    for (QAbstractButton* button : m_buttons)
        add(button);
    return stops;
}

// Tab and Shift+Tab go round the card while it shows: what lies beneath cannot be clicked
// either.
bool DashboardOnboardingOverlay::focusNextPrevChild(bool next)
{
    const QList<QWidget*> stops = tabStops();
    if (!isVisible() || stops.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const qsizetype at = stops.indexOf(window()->focusWidget());
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : stops.size() - 1;
    else
        to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Return and Enter press the focused control of the card, as Space does.
void DashboardOnboardingOverlay::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QAbstractButton*>(window()->focusWidget());
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier) && button && m_card->isAncestorOf(button) && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardOnboardingOverlay::applyColors()
{
    const Appearance appearance = currentAppearance();
    setTextColor(m_title, OnePalette::text().resolve(appearance));
    setTextColor(m_text, OnePalette::muted().resolve(appearance));
    refresh();
    update();
}

void DashboardOnboardingOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), withAlpha(Qt::black, OnboardingCoach::backdropOpacity(m_step)));
    // A soft shadow under the card: widening, fading layers offset downwards.
    const QRectF card = QRectF(m_card->geometry()).translated(0, 14);
    painter.setPen(Qt::NoPen);
    const int layers = 7;
    for (int i = layers; i >= 1; --i) {
        const qreal grow = 28.0 * i / layers / 2;
        painter.setBrush(withAlpha(Qt::black, 0.12 / layers));
        painter.drawRoundedRect(card.adjusted(-grow, -grow, grow, grow), 20 + grow, 20 + grow);
    }
}

// The backdrop has no action of its own, and nothing beneath it is reached.
void DashboardOnboardingOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void DashboardOnboardingOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void DashboardOnboardingOverlay::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
