#include "Dashboard/DashboardPageViews.h"

#include "Core/L10n.h"
#include "Core/MetricFormatter.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

Appearance current()
{
    return AppearanceManager::shared().current();
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The height of one line of `sample` in `font`, fallback faces included.
int lineHeight(const QFont& font, const QString& sample)
{
    QTextLayout layout(sample, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return int(std::ceil(line.height()));
}

} // namespace

QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

void paintCardFill(QWidget* widget, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OnePalette::card().resolve(AppearanceManager::shared().current()));
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

SectionHeading::SectionHeading(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A page stays on screen through a change of appearance: the texts take its colours.
    layout->addWidget(new PaletteLabel(L10n::string(title), UiFonts::sans(17, QFont::DemiBold), OnePalette::text(), this),
                      0, Qt::AlignBaseline);
    layout->addWidget(new PaletteLabel(L10n::string(subtitle), UiFonts::sans(10), OnePalette::muted(), this), 0,
                      Qt::AlignBaseline);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

SummaryNumber::SummaryNumber(const QString& label, const QString& value, const ColorPair& color, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_value = new PaletteLabel(value, UiFonts::figures(19, QFont::Bold), OnePalette::text(), this);
    // A value may be figures or Chinese ("未知"), whose face is taller: every value takes the
    // height of a line that holds both, so the labels of a row of figures share one line.
    m_value->setFixedHeight(lineHeight(m_value->font(), QStringLiteral("0未")));
    layout->addWidget(m_value, 0, Qt::AlignHCenter);
    m_caption = new PaletteLabel(L10n::string(label), UiFonts::sans(10, QFont::Medium), color, this);
    layout->addWidget(m_caption, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SummaryNumber::setValue(const QString& value)
{
    m_value->setText(value);
}

QString SummaryNumber::value() const
{
    return m_value->text();
}

ResourceSummaryStrip::ResourceSummaryStrip(SnapshotSource source, QWidget* parent)
    : QWidget(parent), m_source(std::move(source))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(0);
    const QString labels[4] = {QStringLiteral("CPU"), QStringLiteral("内存"), QStringLiteral("磁盘"), QStringLiteral("散热")};
    const QColor colors[4] = {OnePalette::blue(), OnePalette::lavender(), QColor(0xFF, 0x9A, 0x52), OnePalette::mint()};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::VLine);
            divider->setFixedHeight(42);
            m_dividers[i - 1] = divider;
            layout->addWidget(divider);
        }
        // The labels are small text: each in its colour's text shade. Figures and labels take the
        // colours of a new appearance themselves.
        m_figures[i] = new SummaryNumber(labels[i], QString(), OnePalette::textShade(colors[i]), this);
        layout->addWidget(m_figures[i], 1);
    }
    applyColors();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &ResourceSummaryStrip::applyColors);
    refresh();
}

void ResourceSummaryStrip::applyColors()
{
    for (QFrame* divider : m_dividers)
        setTextColor(divider, withAlpha(OnePalette::text().resolve(current()), 0.12));
    update();
}

void ResourceSummaryStrip::refresh()
{
    const SystemSnapshot snapshot = m_source ? m_source() : SystemSnapshot{};
    m_figures[0]->setValue(MetricFormatter::percent(snapshot.cpuUsage));
    m_figures[1]->setValue(MetricFormatter::percent(snapshot.memoryUsage));
    m_figures[2]->setValue(MetricFormatter::percent(snapshot.diskUsage));
    m_figures[3]->setValue(snapshot.thermalState);
}

void ResourceSummaryStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setBrush(OnePalette::card().resolve(current()));
    painter.setPen(QPen(withAlpha(OnePalette::text().resolve(current()), 0.055), 0.5));
    painter.drawRoundedRect(box, 20, 20);
}

PrivacyBanner::PrivacyBanner(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("lock.shield.fill"), OnePalette::mint(), 22, 2.0));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new PaletteLabel(L10n::string(QStringLiteral("本地处理")), UiFonts::sans(12, QFont::DemiBold),
                                      OnePalette::text(), this));
    auto* detail = new PaletteLabel(L10n::string(QStringLiteral("仅提取用量与时间信息，不保存、展示或上传提示词、代码和工具输出。")),
                                    UiFonts::sans(10), OnePalette::muted(), this);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
}

void PrivacyBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(OnePalette::mint(), 0.1));
    painter.drawRoundedRect(QRectF(rect()), 18, 18);
}
