#include "Dashboard/DashboardSidebar.h"

#include "UI/ControlText.h"
#include "UI/OnePalette.h"
#include "Dashboard/DashboardState.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/KeyboardFocus.h"
#include "UI/RowButton.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kListTop = 12;
constexpr int kListInset = 10;
constexpr int kRowHeight = 28;
constexpr int kRowGap = 2;

Appearance currentAppearance()
{
    return AppearanceManager::shared().current();
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// "看看怎么用": symbol, text, spacer, chevron, on a faint blue rounded field.
class HelpButton : public QAbstractButton {
public:
    explicit HelpButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(L10n::string(QStringLiteral("看看怎么用")));
        setFont(UiFonts::sans(10, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        KeyboardFocus::addRing(this, 8);
    }

    QSize sizeHint() const override
    {
        return QSize(9 + 12 + 7 + fontMetrics().horizontalAdvance(text()) + 4 + 7 + 8 + 9, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(OnePalette::blue(), isDown() ? 0.16 : 0.09));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        // The label is small text on the faint blue: the link colour, which reads there.
        const QColor blue = OnePalette::linkText().resolve(currentAppearance());

        const qreal centreY = height() / 2.0;
        SymbolIcon::paint(painter, QRectF(9, centreY - 6, 12, 12), QStringLiteral("questionmark.circle"), blue);
        painter.setPen(blue);
        painter.setFont(font());
        const QRectF textRect(9 + 12 + 7, 0, width() - 9 - 12 - 7 - 9 - 8 - 4, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
        SymbolIcon::paint(painter, QRectF(width() - 9 - 8, centreY - 4, 8, 8), QStringLiteral("chevron.right"), blue);
    }
};

// A 6 by 6 dot in front of the status line.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OnePalette::mint());
        painter.drawEllipse(QRectF(0, 0, 6, 6));
    }
};

// One page of the list: symbol and title, blue on a soft field while selected. The state says
// which row is selected; a row only asks for its page.
class SidebarRow : public RowButton {
public:
    SidebarRow(DashboardDestination destination, DashboardState& state, QWidget* parent)
        : RowButton(parent), m_destination(destination), m_state(state)
    {
        setCheckable(true);
        setExclusive(true);
        setText(L10n::string(DashboardDestinations::titleKey(destination)));
        setAccessibleName(text());
        setFocusRingRadius(8);
        connect(this, &QAbstractButton::clicked, this, [this] { m_state.setSelection(m_destination); });
    }

    void follow() { setChecked(m_state.selection() == m_destination); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Appearance appearance = currentAppearance();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor text = OnePalette::text().resolve(appearance);
        const bool selected = isChecked();
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(OnePalette::blue(), appearance == Appearance::Dark ? 0.22 : 0.14));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        SymbolIcon::paint(painter, QRectF(8, (height() - 1) / 2 - 7, 14, 14), DashboardDestinations::symbol(m_destination),
                          selected ? OnePalette::blue() : text);
        painter.setPen(text);
        painter.setFont(UiFonts::sans(12, selected ? QFont::DemiBold : QFont::Normal));
        const QRect label = rect().adjusted(8 + 14 + 8, 0, -8, 0);
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(this->text(), Qt::ElideRight, label.width()));
        paintFocusRing(painter);
    }

private:
    DashboardDestination m_destination;
    DashboardState& m_state;
};

// Paints the tour's rings above every other child of the sidebar and lets clicks through.
class RingLayer : public QWidget {
public:
    RingLayer(DashboardSidebar* sidebar, DashboardState& state) : QWidget(sidebar), m_sidebar(sidebar), m_state(state)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto step = m_state.onboardingStep();
        if (!step)
            return;
        QPainter painter(this);
        const DashboardHighlight highlight = m_sidebar->highlight();
        if (const auto row = DashboardOnboardingSteps::highlightedRow(*step))
            highlight.paint(painter, QRectF(m_sidebar->rowRect(*row)).adjusted(1, 1, -1, -1), 8, highlight.rowScale());
        if (DashboardOnboardingSteps::highlightsSettingsButton(*step)) {
            const QWidget* settings = m_sidebar->settingsButton();
            const QRect button(settings->mapTo(m_sidebar, QPoint(0, 0)), settings->size());
            highlight.paint(painter, QRectF(button).adjusted(1, 1, -1, -1), 7, highlight.buttonScale());
        }
    }

private:
    DashboardSidebar* m_sidebar;
    DashboardState& m_state;
};

QPushButton* makeActionButton(const QString& titleKey, const QString& symbol, const QString& tooltipKey, QWidget* parent)
{
    auto* button = new QPushButton(ControlText::literal(L10n::string(titleKey)), parent);
    button->setFont(UiFonts::sans(10, QFont::Medium));
    button->setToolTip(L10n::string(tooltipKey));
    button->setProperty("symbol", symbol);
    button->setIconSize(QSize(12, 12));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumWidth(1);
    // The kit's ring, as on every other control of the window; the style draws no focus of its own.
    KeyboardFocus::addRing(button, 6);
    return button;
}

} // namespace

DashboardSidebar::DashboardSidebar(DashboardState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("dashboardSidebar"));
    setMinimumWidth(minimumColumnWidth);
    setMaximumWidth(maximumColumnWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(kListTop + int(DashboardDestinations::allCases().size()) * (kRowHeight + kRowGap));
    layout->addStretch(1);
    for (DashboardDestination destination : DashboardDestinations::allCases())
        m_rows.append(new SidebarRow(destination, m_state, this));

    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(14, 14, 14, 14);
    footerLayout->setSpacing(8);

    auto* divider = new QFrame(footer);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("sidebarDivider"));
    m_divider = divider;
    footerLayout->addWidget(divider);

    auto* privacyRow = new QHBoxLayout;
    privacyRow->setSpacing(5);
    m_privacyIcon = new QLabel(footer);
    auto* privacyIcon = m_privacyIcon;
    auto* privacyText = new QLabel(L10n::string(QStringLiteral("数据在本机处理")), footer);
    privacyText->setFont(UiFonts::sans(9, QFont::Medium));
    privacyRow->addWidget(privacyIcon);
    privacyRow->addWidget(privacyText, 1);
    footerLayout->addLayout(privacyRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addWidget(new StatusDot(footer), 0, Qt::AlignVCenter);
    auto* statusText = new QLabel(L10n::string(QStringLiteral("监控运行中")), footer);
    statusText->setFont(UiFonts::sans(10, QFont::Medium));
    statusRow->addWidget(statusText, 1);
    footerLayout->addLayout(statusRow);
    m_mutedTexts = {privacyText, statusText};

    m_help = new HelpButton(footer);
    footerLayout->addWidget(m_help);
    connect(m_help, &QAbstractButton::clicked, &m_state, &DashboardState::startOnboarding);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_refresh = makeActionButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"),
                                 QStringLiteral("刷新所有数据（⌘R）"), footer);
    m_settings = makeActionButton(QStringLiteral("设置"), QStringLiteral("slider.horizontal.3"),
                                  QStringLiteral("打开设置（⌘,）"), footer);
    actions->addWidget(m_refresh, 1);
    actions->addWidget(m_settings, 1);
    footerLayout->addLayout(actions);
    connect(m_refresh, &QPushButton::clicked, &m_state, &DashboardState::refreshAll);
    connect(m_settings, &QPushButton::clicked, &m_state, &DashboardState::openSettings);

    layout->addWidget(footer);

    m_rings = new RingLayer(this, m_state);
    m_rings->raise();

    // The phase follows the clock; 30 frames a second carry a swing of 0.9 s smoothly.
    m_pulseTimer.setInterval(33);
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] {
        m_highlight.phase = DashboardHighlight::phaseAt(m_pulseClock.elapsed());
        m_rings->update(pulseArea());
    });
    connect(&m_state, &DashboardState::selectionChanged, this, &DashboardSidebar::followSelection);
    followSelection();
    connect(&m_state, &DashboardState::onboardingChanged, this, [this] {
        update();
        m_rings->update();
        updatePulse();
    });
    connect(&m_state, &DashboardState::pulseChanged, this, &DashboardSidebar::updatePulse);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &DashboardSidebar::applyColors);
    applyColors();
    updatePulse();
}

QSize DashboardSidebar::sizeHint() const
{
    return QSize(idealColumnWidth, QWidget::sizeHint().height());
}

QRect DashboardSidebar::rowRect(DashboardDestination destination) const
{
    const int index = int(DashboardDestinations::allCases().indexOf(destination));
    return QRect(kListInset, kListTop + index * (kRowHeight + kRowGap), width() - 2 * kListInset, kRowHeight);
}

void DashboardSidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePulse();
}

void DashboardSidebar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed or minimised, nobody sees the ring: its frames would only wake the program.
    m_pulseTimer.stop();
}

QRect DashboardSidebar::pulseArea() const
{
    const auto step = m_state.onboardingStep();
    if (!step)
        return {};
    QRect ringed;
    if (const auto row = DashboardOnboardingSteps::highlightedRow(*step))
        ringed = rowRect(*row);
    if (DashboardOnboardingSteps::highlightsSettingsButton(*step))
        ringed |= QRect(m_settings->mapTo(this, QPoint(0, 0)), m_settings->size());
    if (ringed.isEmpty())
        return {};
    // The glow's widest stroke reaches 5.5 beyond the ring, which grows by up to 5.5 % about its
    // centre.
    const int grow = 7 + int(std::ceil(0.03 * std::max(ringed.width(), ringed.height())));
    return ringed.adjusted(-grow, -grow, grow, grow);
}

void DashboardSidebar::updatePulse()
{
    const bool pulsing = m_state.onboardingPulse() && !AppearanceManager::shared().reduceMotion() && isVisible()
        && !pulseArea().isEmpty();
    if (pulsing && !m_pulseTimer.isActive()) {
        m_pulseClock.start();
        m_pulseTimer.start();
    } else if (!pulsing) {
        m_pulseTimer.stop();
        m_highlight.phase = 0;
    }
    m_rings->update();
}

void DashboardSidebar::applyColors()
{
    const Appearance appearance = currentAppearance();
    for (QWidget* label : m_mutedTexts) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, OnePalette::muted().resolve(appearance));
        label->setPalette(palette);
    }
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::WindowText, withAlpha(OnePalette::text().resolve(appearance), 0.12));
    m_divider->setPalette(dividerPalette);
    const QColor muted = OnePalette::muted().resolve(appearance);
    m_privacyIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("lock.shield"), muted, 11, devicePixelRatioF()));
    for (QPushButton* button : {m_refresh, m_settings})
        button->setIcon(QIcon(SymbolIcon::pixmap(button->property("symbol").toString(),
                                                 OnePalette::text().resolve(appearance), 12, 2.0)));
    update();
}

void DashboardSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (DashboardDestination destination : DashboardDestinations::allCases())
        rowButton(destination)->setGeometry(rowRect(destination));
    m_rings->setGeometry(rect());
}

QAbstractButton* DashboardSidebar::rowButton(DashboardDestination destination) const
{
    return m_rows.value(DashboardDestinations::allCases().indexOf(destination));
}

void DashboardSidebar::followSelection()
{
    for (QAbstractButton* row : std::as_const(m_rows))
        static_cast<SidebarRow*>(row)->follow();
}

void DashboardSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OnePalette::sidebar().resolve(currentAppearance()));
}
