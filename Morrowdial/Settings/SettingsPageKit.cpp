#include "Settings/SettingsPageKit.h"

#include "Core/L10n.h"
#include "Settings/SettingsColors.h"
#include "UI/CardSurface.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

CardSurfaceStyle groupStyle()
{
    CardSurfaceStyle style;
    style.radius = 14;
    style.fill = SettingsColors::resolve(OnePalette::card());
    style.border = SettingsColors::resolve(SettingsColors::primary(), 0.055);
    style.borderWidth = 0.5;
    style.shadow = QColor(0, 0, 0, qRound(255 * 0.025));
    style.shadowBlur = 8;
    style.shadowOffsetY = 3;
    return style;
}

// Room around a card for its shadow: half the gap between cards, so neighbouring cards stay 16
// apart. The faint outer edge of the shadow (2.5 % black) is cut there.
int groupMargin() { return 8; }

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

// ---- Label -------------------------------------------------------------------------------------

void SettingsLabel::setMaximumLines(int lines)
{
    setWordWrap(lines != 1);
    if (lines > 0)
        setMaximumHeight(QFontMetrics(font()).lineSpacing() * lines);
    else
        setMaximumHeight(QWIDGETSIZE_MAX);
}

// ---- Badge -------------------------------------------------------------------------------------

SettingsBadge::SettingsBadge(const QString& symbol, const QColor& tint, int side, qreal radius, qreal symbolSize,
                             QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_radius(radius), m_symbolSize(symbolSize)
{
    setFixedSize(side, side);
}

void SettingsBadge::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void SettingsBadge::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void SettingsBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), m_radius, withOpacity(m_tint, 0.12));
    const QRectF symbolRect(QPointF(0, 0), QSizeF(m_symbolSize, m_symbolSize));
    SymbolIcon::paint(painter, symbolRect.translated(QRectF(rect()).center() - symbolRect.center()), m_symbol, m_tint);
}

// ---- Symbol ------------------------------------------------------------------------------------

SettingsSymbol::SettingsSymbol(const QString& symbol, const ColorPair& color, int side, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_color(color)
{
    setFixedSize(side, side);
}

void SettingsSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, rect(), m_symbol, SettingsColors::resolve(m_color));
}

// ---- Page frame --------------------------------------------------------------------------------

SettingsPageContainer::SettingsPageContainer(const QString& title, const QString& subtitle, const QString& symbol,
                                             const QColor& tint, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(26, kHeaderTopPadding, 26, 17);
    header->setSpacing(13);
    header->addWidget(new SettingsBadge(symbol, tint, 38, 11, 16, m_header));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new SettingsLabel(L10n::string(title), UiFonts::sans(22, QFont::Bold), OnePalette::text(), m_header));
    // A long description wraps rather than widening the page past its window.
    auto* description = new SettingsLabel(L10n::string(subtitle), UiFonts::sans(10.5, QFont::Medium), OnePalette::muted(), m_header);
    description->setWordWrap(true);
    texts->addWidget(description);
    header->addLayout(texts);
    header->addStretch(1);
    outer->addWidget(m_header);

    auto* line = new SettingsDivider(0, this);
    line->setObjectName(QStringLiteral("pageHeaderLine"));
    outer->addWidget(line);

    auto* scroll = new QScrollArea(this);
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
    const int m = groupMargin();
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

void SettingsPageContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SettingsColors::resolve(OnePalette::canvas()));
}

// ---- Card --------------------------------------------------------------------------------------

SettingsGroup::SettingsGroup(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    const int m = groupMargin();
    outer->setContentsMargins(m, m, m, m);
    outer->setSpacing(0);
    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(16, 12, 16, 12);
    heading->setSpacing(2);
    m_title = new SettingsLabel(L10n::string(title), UiFonts::sans(12, QFont::DemiBold), OnePalette::text(), this);
    heading->addWidget(m_title);
    m_subtitle = new SettingsLabel(subtitle ? L10n::string(*subtitle) : QString(), UiFonts::sans(9.5),
                                   OnePalette::muted(), this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setVisible(subtitle.has_value());
    heading->addWidget(m_subtitle);
    outer->addLayout(heading);
    outer->addWidget(new SettingsDivider(16, this));
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    outer->addLayout(m_body);
}

void SettingsGroup::addContent(QWidget* widget)
{
    widget->setParent(this);
    m_body->addWidget(widget);
}

void SettingsGroup::setTitle(const QString& title) { m_title->setText(L10n::string(title)); }

void SettingsGroup::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(L10n::string(subtitle));
    m_subtitle->setVisible(true);
}

QString SettingsGroup::title() const { return m_title->text(); }
QString SettingsGroup::subtitle() const { return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString(); }

void SettingsGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int m = groupMargin();
    CardSurface::paint(painter, QRectF(rect()).adjusted(m, m, -m, -m), groupStyle());
}

// ---- Row ---------------------------------------------------------------------------------------

SettingsRow::SettingsRow(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                         QWidget* accessory, QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(kMinimumHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 11, 16, 11);
    row->setSpacing(12);
    m_badge = new SettingsBadge(symbol, tint, 34, 9, 13, this);
    row->addWidget(m_badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new SettingsLabel(L10n::string(title), UiFonts::sans(12, QFont::DemiBold), OnePalette::text(), this);
    m_detail = new SettingsLabel(L10n::string(detail), UiFonts::sans(9.5), OnePalette::muted(), this);
    m_detail->setMaximumLines(2);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(16);
    if (accessory) {
        accessory->setParent(this);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
}

void SettingsRow::setDetail(const QString& detail) { m_detail->setText(L10n::string(detail)); }

// ---- Divider -----------------------------------------------------------------------------------

SettingsDivider::SettingsDivider(qreal leading, QWidget* parent) : QWidget(parent), m_leading(leading)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(m_leading, 0, width() - m_leading, 1), SettingsColors::resolve(SettingsColors::primary(), 0.065));
}

// ---- Action button -----------------------------------------------------------------------------

SettingsActionButton::SettingsActionButton(const QString& text, const QString& symbol, const QColor& tint,
                                           bool prominent, QWidget* parent)
    : QPushButton(text, parent), m_symbol(symbol), m_tint(tint), m_prominent(prominent)
{
    setFont(UiFonts::sans(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
}

qreal SettingsActionButton::backgroundOpacity(bool prominent, bool pressed)
{
    if (prominent)
        return pressed ? 0.78 : 1.0;
    return pressed ? 0.17 : 0.10;
}

QSize SettingsActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbolWidth = m_symbol.isEmpty() ? 0 : 14;
    return {22 + symbolWidth + metrics.horizontalAdvance(text()), 28};
}

void SettingsActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(buttonOpacity(isEnabled()));
    fillRounded(painter, rect(), 8, withOpacity(m_tint, backgroundOpacity(m_prominent, isDown())));
    const QColor foreground = m_prominent ? QColor(Qt::white) : m_tint;
    QRectF content = QRectF(rect()).adjusted(11, 0, -11, 0);
    if (!m_symbol.isEmpty()) {
        SymbolIcon::paint(painter, QRectF(content.left(), (height() - 10) / 2.0, 10, 10), m_symbol, foreground);
        content.setLeft(content.left() + 14);
    }
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- Switch ------------------------------------------------------------------------------------

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor on = SettingsColors::resolve(SettingsColors::fixed(OnePalette::blue()));
    const QColor off = SettingsColors::resolve(SettingsColors::primary(), 0.15);
    fillRounded(painter, track, track.height() / 2, isChecked() ? on : off);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ---- Segmented control -------------------------------------------------------------------------

SettingsSegmentedControl::SettingsSegmentedControl(const QStringList& options, QWidget* parent)
    : QWidget(parent), m_options(options)
{
    setFont(UiFonts::sans(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SettingsSegmentedControl::setCurrentIndex(int index)
{
    if (index < -1 || index >= m_options.size() || index == m_current)
        return;
    m_current = index;
    update();
}

QRect SettingsSegmentedControl::segmentRect(int index) const
{
    if (m_options.isEmpty())
        return {};
    const int w = width() / int(m_options.size());
    return {index * w, 0, index == m_options.size() - 1 ? width() - index * w : w, height()};
}

void SettingsSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 7, SettingsColors::resolve(SettingsColors::primary(), 0.06));
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        if (i == m_current)
            fillRounded(painter, segment, 5, SettingsColors::resolve(OnePalette::card()));
        painter.setPen(SettingsColors::resolve(i == m_current ? OnePalette::text() : OnePalette::muted()));
        painter.drawText(segment, Qt::AlignCenter, m_options.at(i));
    }
}

void SettingsSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint()) && i != m_current) {
            m_current = i;
            update();
            Q_EMIT activated(i);
            return;
        }
    }
}
