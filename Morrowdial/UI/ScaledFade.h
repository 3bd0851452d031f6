#pragma once

#include "UI/HostOverlay.h"

#include <QEasingCurve>
#include <QPixmap>
#include <QPointer>
#include <QRect>

class QVariantAnimation;

// A change from one widget to another, drawn from still pictures laid over their common host:
// the leaving widget's picture fades out while shrinking to `scale` about its centre, the entering
// one's fades in while growing from `scale`, both on the ease-out curve. Each picture is taken
// once, so nothing live is laid out or rendered again per frame; the entering widget stays shown
// and working but draws nothing until the change ends. Clicks pass through.
class ScaledFade : public HostOverlay {
    Q_OBJECT
public:
    ScaledFade(QWidget* host, qreal scale);

    // Takes the leaving widget's picture now, before it goes; a change under way ends first.
    void capture(QWidget* leaving);
    // Takes the entering widget's picture (shown and laid out; none: nothing enters) and runs the
    // change over `durationMs`. Without a picture on either side nothing happens.
    void start(QWidget* entering, int durationMs);
    // Ends a change at once: the entering widget draws itself again.
    void finish();

    bool isRunning() const;
    qreal scale() const { return m_scale; }
    // The eased share of the change done: 0 at the start, 1 at the end.
    qreal progress() const;
    // The running change, for tests that step its time.
    QVariantAnimation* animation() const { return m_animation; }

    // The platform's ease-out timing: the cubic Bézier curve through (0, 0), (0.58, 1), (1, 1).
    static QEasingCurve easeOut();

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Picture {
        QPixmap pixmap;
        QRect rect;
    };
    Picture pictureOf(QWidget* widget) const;
    void paintPicture(QPainter& painter, const Picture& picture, qreal opacity, qreal scale) const;

    qreal m_scale;
    QVariantAnimation* m_animation;
    Picture m_leaving;
    Picture m_entering;
    QPointer<QWidget> m_hidden;
};
