#include "WidgetTestSupport.h"

#include "MonitorTimelineProvider.h"
#include "WidgetBundle.h"
#include "WidgetLanguage.h"

#include "Core/Color.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTextItem>

#include <gtest/gtest.h>

#include <algorithm>

using namespace widget;
using namespace widgettest;

// Every text of both widgets keeps 4.5:1 against the fill it is drawn on, in every family, with
// a record and without, in both languages, whether the desktop around the program is light or
// dark; only large text (24 px, or 19 px bold) may go down to 3:1.
//
// The widgets are painted twice: once into a device that only notes where each run of text goes
// (and in which face), and once into an image at three times the size, so that the strokes of
// small text reach their full colour. Each run's strokes are then read against the colour most of
// the place around the run has.

namespace {

constexpr qreal kScale = 3;

struct TextRun {
    QString text;
    QFont font;
    // In the image's pixels.
    QRect box;
};

// Notes each run of text a painter draws, in device pixels, and draws nothing.
class TextRunEngine final : public QPaintEngine {
public:
    TextRunEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& baseline, const QTextItem& item) override
    {
        const QRectF box(baseline.x(), baseline.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        runs.append({item.text(), item.font(), m_transform.mapRect(box).toAlignedRect()});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<TextRun> runs;

private:
    QTransform m_transform;
};

// A device of the same size and pixel ratio as the image the widget is rendered into, so that the
// text is laid out alike in both.
class TextRunDevice final : public QPaintDevice {
public:
    explicit TextRunDevice(const QImage& like) : m_like(like) {}

    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<TextRun>& runs() const { return m_engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_like.width();
        case PdmHeight:
            return m_like.height();
        case PdmWidthMM:
            return m_like.widthMM();
        case PdmHeightMM:
            return m_like.heightMM();
        case PdmNumColors:
            return m_like.colorCount();
        case PdmDepth:
            return m_like.depth();
        case PdmDpiX:
            return m_like.logicalDpiX();
        case PdmDpiY:
            return m_like.logicalDpiY();
        case PdmPhysicalDpiX:
            return m_like.physicalDpiX();
        case PdmPhysicalDpiY:
            return m_like.physicalDpiY();
        case PdmDevicePixelRatio:
            return int(m_like.devicePixelRatio());
        case PdmDevicePixelRatioScaled:
            return int(m_like.devicePixelRatio() * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QImage& m_like;
    mutable TextRunEngine m_engine;
};

struct Reading {
    QColor text;
    QColor fill;
    double ratio = 1;
};

// The run's strongest pixel against the colour most of the place around it has.
Reading read(const QImage& image, const QRect& box)
{
    QHash<QRgb, int> counts;
    const QRect around = box.adjusted(-3, -3, 3, 3) & image.rect();
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            ++counts[image.pixel(x, y)];
    Reading reading;
    if (counts.isEmpty())
        return reading;
    reading.fill = QColor::fromRgba(std::max_element(counts.cbegin(), counts.cend()).key());
    reading.text = reading.fill;
    const QRect inside = box & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double ratio = Color::contrastRatio(pixel, reading.fill);
            if (ratio > reading.ratio) {
                reading.ratio = ratio;
                reading.text = pixel;
            }
        }
    return reading;
}

bool large(const QFont& font)
{
    return font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.weight() >= QFont::Bold);
}

// The desktop's colours as a dark theme hands them to the program.
QPalette darkDesktop()
{
    QPalette palette;
    for (const auto& [role, colour] : {std::pair{QPalette::Window, QColor(0x20, 0x22, 0x28)}, {QPalette::WindowText, QColor(Qt::white)},
                                       {QPalette::Base, QColor(0x17, 0x18, 0x1C)}, {QPalette::Text, QColor(Qt::white)},
                                       {QPalette::Button, QColor(0x27, 0x2A, 0x31)}, {QPalette::ButtonText, QColor(Qt::white)},
                                       {QPalette::PlaceholderText, QColor(0xA4, 0xAB, 0xB3)}})
        palette.setColor(role, colour);
    return palette;
}

class DesktopPalette {
public:
    explicit DesktopPalette(const QPalette& palette) : m_saved(QApplication::palette()) { QApplication::setPalette(palette); }
    ~DesktopPalette() { QApplication::setPalette(m_saved); }
    DesktopPalette(const DesktopPalette&) = delete;
    DesktopPalette& operator=(const DesktopPalette&) = delete;

private:
    QPalette m_saved;
};

} // namespace

TEST(WidgetTextContrast, EveryTextOnItsFillInBothAppearances)
{
    TempHome home;
    const MonitorTimelineEntry live{utc(2025, 12, 14, 14, 7), *MonitorWidgetSnapshot::decode(fixtureBytes())};
    const MonitorTimelineEntry empty{utc(2025, 12, 14, 14, 7), MonitorWidgetSnapshot::empty()};
    for (const char* appearance : {"light", "dark"}) {
        const DesktopPalette desktop(QLatin1String(appearance) == QLatin1String("dark") ? darkDesktop() : QApplication::style()->standardPalette());
        for (const char* language : {"zh-Hans", "en"}) {
            writeSuite(std::nullopt, QString::fromLatin1(language));
            for (const WidgetConfiguration& configuration : MorrowdialWidgets::widgets()) {
                for (const WidgetFamily family : configuration.supportedFamilies) {
                    for (const MonitorTimelineEntry* entry : {&live, &empty}) {
                        SCOPED_TRACE(QStringLiteral("%1, %2, %3 %4, %5")
                                         .arg(QLatin1String(appearance), QLatin1String(language), configuration.kind,
                                              WidgetFamilies::name(family),
                                              entry->snapshot.hasLiveData() ? QStringLiteral("record") : QStringLiteral("no record"))
                                         .toStdString());
                        const QImage image = configuration.render(*entry, family, kScale).convertToFormat(QImage::Format_ARGB32);
                        TextRunDevice device(image);
                        {
                            QPainter painter(&device);
                            configuration.paint(painter, QRectF(QPointF(0, 0), QSizeF(WidgetFamilies::size(family))), *entry, family);
                        }
                        QString shown;
                        for (const TextRun& run : device.runs()) {
                            shown += run.text;
                            if (run.text.trimmed().isEmpty())
                                continue;
                            const Reading r = read(image, run.box);
                            EXPECT_GE(r.ratio, large(run.font) ? 3.0 : 4.5)
                                << '"' << run.text.toStdString() << "\" at " << run.font.pixelSize() << " px: "
                                << r.text.name(QColor::HexArgb).toStdString() << " on " << r.fill.name().toStdString()
                                << " reads at " << r.ratio;
                        }
                        // The small texts of the widget were among those read.
                        const bool vitals = configuration.kind == SystemVitalsWidget::kind;
                        QStringList captions{QStringLiteral("打开 Morrowdial")};
                        if (entry->snapshot.hasLiveData())
                            captions = vitals ? QStringList{QStringLiteral("CPU"), QStringLiteral("内存")}
                                              : QStringList{QStringLiteral("今日 Token"), QStringLiteral("5 小时")};
                        if (entry->snapshot.hasLiveData() && family != WidgetFamily::systemSmall)
                            captions << (vitals ? QStringLiteral("磁盘") : QStringLiteral("本周"));
                        for (const QString& caption : std::as_const(captions))
                            EXPECT_TRUE(shown.contains(WidgetLanguage::string(caption))) << caption.toStdString();
                        if (entry->snapshot.hasLiveData() && vitals) {
                            EXPECT_TRUE(shown.contains(WidgetLanguage::format(QStringLiteral("更新 %@"), {QString()}).trimmed()));
                        }
                    }
                }
            }
        }
    }
}
