#include "SectionView/CardPrimitives.h"

#include "SectionView/CleanupVisuals.h"

#include "Core/L10n.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "UI/EasedValue.h"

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

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    const auto channel = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()), channel(a.blueF(), b.blueF()),
                            channel(a.alphaF(), b.alphaF()));
}

double clampedFraction(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

namespace CardPrimitiveModel {

double ringFraction(double value)
{
    return clampedFraction(value);
}

QColor ringColor(const QColor& tint, bool isCleaning, bool cleanupCompleted)
{
    return isCleaning || cleanupCompleted ? OnePalette::mint() : tint;
}

qreal ringLabelPixelSize(qreal diameter)
{
    return 0.22 * diameter;
}

QList<QPointF> sparklinePoints(const QList<double>& values, qreal width, qreal height)
{
    QList<QPointF> points;
    points.reserve(values.size());
    const qreal steps = qreal(std::max<qsizetype>(values.size(), 2) - 1);
    for (qsizetype i = 0; i < values.size(); ++i)
        points.append(QPointF(width * qreal(i) / steps, height * (0.9 - 0.78 * clampedFraction(values.at(i)))));
    return points;
}

} // namespace CardPrimitiveModel

ProgressRing::ProgressRing(qreal diameter, QWidget* parent)
    : QWidget(parent)
    , m_shown(new EasedValue(0, 220, QEasingCurve::OutCubic, this))
    , m_tint(OnePalette::blue())
    , m_diameter(diameter)
    , m_lookAnimation(new QVariantAnimation(this))
    , m_cleanupRing(new MemoryCleanupRing(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cleanupRing->hide();
    m_lookAnimation->setDuration(300);
    m_lookAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_lookAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_mintMix = value.toReal();
        update();
    });
    connect(m_shown, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

ProgressRing::~ProgressRing()
{
    // The arc may live in the parent; it goes with the ring.
    delete m_cleanupRing.data();
}

QSize ProgressRing::sizeHint() const
{
    // The stroke straddles the frame: half of it lies outside.
    const int side = int(std::ceil(m_diameter + kStroke));
    return QSize(side, side);
}

QRectF ProgressRing::ringRect() const
{
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - m_diameter / 2, centre.y() - m_diameter / 2, m_diameter, m_diameter);
}

void ProgressRing::setValue(double value)
{
    if (value == m_value || (std::isnan(value) && std::isnan(m_value)))
        return;
    m_value = value;
    m_shown->setTarget(CardPrimitiveModel::ringFraction(value), m_animatesValue && EasedValue::shouldAnimate(this));
    update();
}

double ProgressRing::shownFraction() const
{
    return m_shown->value();
}

void ProgressRing::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void ProgressRing::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    update();
}

void ProgressRing::setDiameter(qreal diameter)
{
    if (diameter == m_diameter)
        return;
    m_diameter = diameter;
    updateGeometry();
    resize(sizeHint());
    update();
}

void ProgressRing::setCleaning(bool cleaning)
{
    if (cleaning == m_cleaning)
        return;
    m_cleaning = cleaning;
    placeCleanupRing();
    if (m_cleanupRing)
        m_cleanupRing->setVisible(cleaning);
    animateLook();
}

void ProgressRing::setCleanupCompleted(bool completed)
{
    if (completed == m_completed)
        return;
    m_completed = completed;
    animateLook();
}

void ProgressRing::animateLook()
{
    const qreal target = (m_cleaning || m_completed) ? 1.0 : 0.0;
    m_lookAnimation->stop();
    if (AppearanceManager::shared().reduceMotion() || !isVisible()) {
        m_mintMix = target;
        update();
        return;
    }
    m_lookAnimation->setStartValue(m_mintMix);
    m_lookAnimation->setEndValue(target);
    m_lookAnimation->start();
}

void ProgressRing::placeCleanupRing()
{
    // The arc reaches beyond the ring, so it lives beside it in the parent, raised over it; a ring
    // without a parent keeps the arc inside itself.
    QWidget* host = parentWidget();
    if (!m_cleanupRing)
        return;
    if (host && m_cleanupRing->parentWidget() != host) {
        const bool visible = m_cleanupRing->isVisibleTo(m_cleanupRing->parentWidget());
        m_cleanupRing->setParent(host);
        m_cleanupRing->setVisible(visible);
    }
    const QRect around = ringRect().adjusted(-kOuterMargin, -kOuterMargin, kOuterMargin, kOuterMargin).toAlignedRect();
    m_cleanupRing->setGeometry(host ? around.translated(pos()) : ringRect().toAlignedRect());
    m_cleanupRing->raise();
}

bool ProgressRing::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
        placeCleanupRing();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (m_cleanupRing)
            m_cleanupRing->setVisible(m_cleaning && event->type() == QEvent::Show);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = mix(m_tint, OnePalette::mint(), m_mintMix);
    constexpr qreal line = kStroke;
    // The circle inscribed in the frame, stroked on both sides of it; the widget keeps room for
    // the outer half.
    const QRectF circle = ringRect();

    painter.setPen(QPen(withAlpha(color, 0.12), line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    const double fraction = m_shown->value();
    if (fraction > 0) {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        if (fraction >= 1.0)
            painter.drawEllipse(circle);
        else
            painter.drawArc(circle, 90 * 16, -int(std::lround(fraction * 360 * 16)));
    }

    painter.setFont(UiFonts::figures(CardPrimitiveModel::ringLabelPixelSize(m_diameter), QFont::Bold));
    painter.setPen(OnePalette::text().resolve(currentAppearance()));
    painter.drawText(ringRect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

LabelValueColumn::LabelValueColumn(qreal valueSize, qreal minimumScale, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_label(new FittedLabel(this))
    , m_value(new FittedLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_label->setBaseFont(UiFonts::sans(9));
    m_label->setColorPair(OnePalette::muted());
    m_value->setBaseFont(UiFonts::figures(valueSize, QFont::DemiBold));
    m_value->setColorPair(OnePalette::text());
    m_value->setMinimumScale(minimumScale);
    layout->addWidget(m_label);
    layout->addWidget(m_value);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LabelValueColumn::setLabel(const QString& labelKey)
{
    m_labelKey = labelKey;
    m_label->setText(L10n::string(labelKey));
}

void LabelValueColumn::setValue(const QString& value)
{
    m_value->setText(value);
}

QString LabelValueColumn::value() const
{
    return m_value->text();
}

SmallMetric::SmallMetric(QWidget* parent)
    : LabelValueColumn(11, 0.7, 1, parent)
{
}

void SmallMetric::set(const QString& labelKey, const QString& value)
{
    setLabel(labelKey);
    setValue(value);
}

namespace {

class PairDivider : public QWidget {
public:
    explicit PairDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(1, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), withAlpha(OnePalette::text().resolve(currentAppearance()), 0.12));
    }
};

} // namespace

MetricPair::MetricPair(QWidget* parent)
    : QWidget(parent)
    , m_first(new LabelValueColumn(11, 0.68, 1, this))
    , m_second(new LabelValueColumn(11, 0.68, 1, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_first->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(m_first, 1);
    layout->addWidget(new PairDivider(this), 0, Qt::AlignVCenter);
    layout->addWidget(m_second, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MetricPair::set(const QString& firstLabel, const QString& firstValue, const QString& secondLabel, const QString& secondValue)
{
    m_first->setLabel(firstLabel);
    m_first->setValue(firstValue);
    m_second->setLabel(secondLabel);
    m_second->setValue(secondValue);
}

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
    , m_color(OnePalette::mint())
{
    setFixedSize(sizeHint());
}

void StatusDot::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The halo: the dot's colour at 0.4, fading out over 3 pixels.
    QRadialGradient halo(centre, 6);
    halo.setColorAt(0.5, withAlpha(m_color, 0.4));
    halo.setColorAt(1.0, withAlpha(m_color, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, 6, 6);
    painter.setBrush(m_color);
    painter.drawEllipse(centre, 3, 3);
}

UnavailableMetric::UnavailableMetric(QWidget* parent)
    : QWidget(parent)
    , m_title(new FittedLabel(this))
    , m_detail(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_title->setBaseFont(UiFonts::sans(14, QFont::DemiBold));
    m_title->setColorPair(OnePalette::text());
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setFont(UiFonts::sans(10));
    layout->addWidget(m_title);
    layout->addWidget(m_detail);
    applyColors();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &UnavailableMetric::applyColors);
}

void UnavailableMetric::applyColors()
{
    QPalette palette = m_detail->palette();
    palette.setColor(QPalette::WindowText, OnePalette::muted().resolve(currentAppearance()));
    m_detail->setPalette(palette);
}

void UnavailableMetric::set(const QString& titleKey, const QString& detailKey)
{
    m_title->setText(L10n::string(titleKey));
    m_detail->setText(L10n::string(detailKey));
}

QString UnavailableMetric::title() const
{
    return m_title->text();
}

QString UnavailableMetric::detail() const
{
    return m_detail->text();
}

HistorySparkline::HistorySparkline(QWidget* parent)
    : QWidget(parent)
    , m_color(OnePalette::blue())
{
}

void HistorySparkline::setValues(const QList<double>& values)
{
    if (values == m_values)
        return;
    m_values = values;
    update();
}

void HistorySparkline::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void HistorySparkline::paintEvent(QPaintEvent*)
{
    const QList<QPointF> points = CardPrimitiveModel::sparklinePoints(m_values, width(), height());
    if (points.size() < 2)
        return;
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(m_color, 0.24), 5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(path);
    painter.setPen(QPen(m_color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}
