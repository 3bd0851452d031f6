#include "Dashboard/CardGridMotion.h"

#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"
#include "UI/EasedValue.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>


namespace {

QList<MonitorComponentKind> kindsOf(const QList<MonitorComponentCard*>& cards)
{
    QList<MonitorComponentKind> kinds;
    for (const MonitorComponentCard* card : cards)
        kinds.append(card->kind());
    return kinds;
}

void drawScaled(QPainter& painter, const QRect& geometry, const QPixmap& pixmap, qreal opacity, qreal scale)
{
    if (opacity <= 0 || pixmap.isNull())
        return;
    painter.save();
    painter.setOpacity(opacity);
    const QPointF centre = QRectF(geometry).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawPixmap(geometry, pixmap);
    painter.restore();
}

} // namespace

CardGridMotion::CardGridMotion(ComponentGrid* grid)
    : QWidget(grid)
    , m_grid(grid)
    , m_progress(new EasedValue(1, durationMs, QEasingCurve::OutCubic, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    grid->installEventFilter(this);
    connect(m_progress, &EasedValue::valueChanged, this, [this](qreal value) {
        if (value >= 1)
            finish();
        else
            update();
    });
}

void CardGridMotion::change(const std::function<void()>& apply)
{
    finish();
    if (!EasedValue::shouldAnimate(m_grid)) {
        apply();
        return;
    }
    // Pictures of every card before the change: which ones leave is known only afterwards, when
    // the grid has already deleted them.
    const QList<MonitorComponentCard*> shown = m_grid->cards();
    const QList<MonitorComponentKind> before = kindsOf(shown);
    QList<Picture> pictures;
    for (MonitorComponentCard* card : shown)
        pictures.append({card->kind(), card->geometry(), card->grab(), nullptr});

    apply();

    const QList<MonitorComponentCard*> after = m_grid->cards();
    const QList<MonitorComponentKind> afterKinds = kindsOf(after);
    for (const Picture& picture : std::as_const(pictures)) {
        if (!afterKinds.contains(picture.kind))
            m_leaving.append(picture);
    }
    for (MonitorComponentCard* card : after) {
        if (before.contains(card->kind()))
            continue;
        m_entering.append({card->kind(), card->geometry(), card->grab(), card});
        card->hide();
    }
    if (m_leaving.isEmpty() && m_entering.isEmpty())
        return;
    setGeometry(m_grid->rect());
    raise();
    show();
    m_progress->setTarget(0, false);
    m_progress->setTarget(1, true);
}

void CardGridMotion::finish()
{
    if (m_progress->isAnimating())
        m_progress->setTarget(1, false);
    for (const Picture& picture : std::as_const(m_entering)) {
        if (picture.card)
            picture.card->show();
    }
    m_leaving.clear();
    m_entering.clear();
    hide();
}

bool CardGridMotion::isRunning() const
{
    return m_progress->isAnimating();
}

QList<MonitorComponentKind> CardGridMotion::leaving() const
{
    QList<MonitorComponentKind> kinds;
    for (const Picture& picture : m_leaving)
        kinds.append(picture.kind);
    return kinds;
}

QList<MonitorComponentKind> CardGridMotion::entering() const
{
    QList<MonitorComponentKind> kinds;
    for (const Picture& picture : m_entering)
        kinds.append(picture.kind);
    return kinds;
}

bool CardGridMotion::eventFilter(QObject* watched, QEvent* event)
{
    // A resize moves every card: pictures of where they stood would be wrong.
    if (watched == m_grid && event->type() == QEvent::Resize && isVisible())
        finish();
    return QWidget::eventFilter(watched, event);
}

void CardGridMotion::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal progress = m_progress->value();
    for (const Picture& picture : std::as_const(m_leaving))
        drawScaled(painter, picture.geometry, picture.pixmap, leavingOpacity(progress), leavingScale(progress));
    for (const Picture& picture : std::as_const(m_entering))
        drawScaled(painter, picture.geometry, picture.pixmap, enteringOpacity(progress), enteringScale(progress));
}
