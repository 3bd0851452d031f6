#include "UI/ScaledFade.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A plain area of one colour.
class Fill : public QWidget {
public:
    Fill(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

struct Stage {
    Fill host{Qt::white, nullptr};
    Fill* red = new Fill(Qt::red, &host);
    Fill* blue = new Fill(Qt::blue, &host);

    Stage()
    {
        host.resize(200, 100);
        red->setGeometry(host.rect());
        blue->setGeometry(host.rect());
        blue->hide();
        host.show();
    }

    QColor at(int x, int y) { return host.grab().toImage().pixelColor(x, y); }
};

} // namespace

TEST(ScaledFade, TheLeavingPictureShrinksAndFadesWhileTheEnteringOneGrowsIn)
{
    Stage stage;
    // A strong scale so that the shrinking shows in whole pixels.
    ScaledFade fade(&stage.host, 0.5);
    fade.capture(stage.red);
    stage.red->hide();
    stage.blue->show();
    fade.start(stage.blue, 1000);
    ASSERT_TRUE(fade.isRunning());

    // At the start only the leaving picture shows, at full size: the live new widget draws nothing.
    fade.animation()->setCurrentTime(0);
    EXPECT_EQ(stage.at(2, 2), QColor(Qt::red));
    EXPECT_EQ(stage.at(100, 50), QColor(Qt::red));

    // Half way in time, most of the way on the ease-out curve: both pictures at partial opacity
    // and scale. The corner, outside both shrunken pictures, is the host.
    fade.animation()->setCurrentTime(500);
    const qreal done = fade.progress();
    EXPECT_GT(done, 0.5);
    EXPECT_LT(done, 1.0);
    EXPECT_EQ(stage.at(1, 1), QColor(Qt::white));
    const QColor centre = stage.at(100, 50);
    EXPECT_GT(centre.red(), 20) << "the old picture still shows";
    EXPECT_GT(centre.blue(), 20) << "the new picture already shows";

    // At the end the new widget draws itself again and the layer is gone.
    QSignalSpy finished(&fade, &ScaledFade::finished);
    fade.animation()->setCurrentTime(1000);
    EXPECT_FALSE(fade.isRunning());
    EXPECT_FALSE(fade.isVisible());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(stage.blue->graphicsEffect(), nullptr);
    EXPECT_EQ(stage.at(1, 1), QColor(Qt::blue));
}

TEST(ScaledFade, NothingToDrawMeansNoChange)
{
    Stage stage;
    ScaledFade fade(&stage.host, 0.995);
    fade.capture(nullptr);
    fade.start(nullptr, 240);
    EXPECT_FALSE(fade.isRunning());
    EXPECT_FALSE(fade.isVisible());

    // A hidden widget has no picture to leave or enter with.
    fade.capture(stage.blue);
    fade.start(stage.blue, 240);
    EXPECT_FALSE(fade.isRunning());
    EXPECT_EQ(stage.blue->graphicsEffect(), nullptr);
}

TEST(ScaledFade, TheEaseOutCurveStartsFastAndSettles)
{
    const QEasingCurve curve = ScaledFade::easeOut();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0.0);
    EXPECT_NEAR(curve.valueForProgress(1), 1.0, 1e-9);
    // The cubic Bézier through (0, 0), (0.58, 1), (1, 1): ahead of linear all the way, about
    // 0.69 at half time, and nearly flat at the end.
    for (qreal t = 0.1; t < 0.95; t += 0.1)
        EXPECT_GT(curve.valueForProgress(t), t) << t;
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.69, 0.02);
    EXPECT_LT(curve.valueForProgress(0.95) - curve.valueForProgress(0.9), 0.02);
}
