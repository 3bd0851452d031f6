#include "Dashboard/WelcomeBanner.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kTextSpacing = 5;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

void paintMascot(QPainter& painter, const QRectF& rect, qreal cornerRadius, qreal shadowRadius, qreal shadowOffsetY,
                 qreal shadowOpacity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (shadowRadius > 0) {
        // A few widening, fading rings stand in for a blurred shadow.
        const int rings = 6;
        for (int i = rings; i >= 1; --i) {
            const qreal grow = shadowRadius * i / rings / 2;
            painter.setBrush(withAlpha(OnePalette::coral(), shadowOpacity / rings));
            painter.drawRoundedRect(rect.translated(0, shadowOffsetY).adjusted(-grow, -grow, grow, grow),
                                    cornerRadius + grow, cornerRadius + grow);
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, OnePalette::blue().lighter(118));
    fill.setColorAt(1, OnePalette::blue());
    painter.fillPath(shape, fill);
    const qreal mark = rect.width() * 0.52;
    SymbolIcon::paint(painter, QRectF(rect.center().x() - mark / 2, rect.center().y() - mark / 2, mark, mark),
                      QStringLiteral("pawprint.fill"), Qt::white);
    painter.restore();
}

WelcomeBanner::WelcomeBanner(const DailyNote& note, QWidget* parent) : QWidget(parent)
{
    // The book symbol is painted into the indent in front of the heading.
    m_heading = new QLabel(L10n::string(QStringLiteral("每日一文")), this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(UiFonts::sans(10, QFont::DemiBold));
    m_heading->setIndent(15);

    m_text = new QLabel(note.text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(UiFonts::sans(19, QFont::DemiBold));
    m_text->setWordWrap(true);

    m_date = new QLabel(QStringLiteral("%1 · %2").arg(note.dateText, note.source), this);
    m_date->setTextFormat(Qt::PlainText);
    m_date->setFont(UiFonts::sans(10));

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyColors();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &WelcomeBanner::applyColors);
}

int WelcomeBanner::textNaturalWidth() const
{
    const int heading = 10 + 5 + m_heading->fontMetrics().horizontalAdvance(L10n::string(QStringLiteral("每日一文")));
    const int note = m_text->fontMetrics().horizontalAdvance(m_text->text());
    const int date = m_date->fontMetrics().horizontalAdvance(m_date->text());
    return std::max({heading, note, date}) + 1;
}

bool WelcomeBanner::fitsInRow(int width) const
{
    return 2 * padding + mascotSize + rowSpacing + textNaturalWidth() <= width;
}

int WelcomeBanner::textHeight(int textWidth) const
{
    const int width = std::max(1, textWidth);
    return m_heading->sizeHint().height() + kTextSpacing + m_text->heightForWidth(width) + kTextSpacing
        + m_date->sizeHint().height();
}

int WelcomeBanner::heightForWidth(int width) const
{
    if (fitsInRow(width))
        return 2 * padding + std::max(mascotSize, textHeight(width - 2 * padding - mascotSize - rowSpacing));
    return 2 * padding + mascotSize + columnSpacing + textHeight(width - 2 * padding);
}

QSize WelcomeBanner::sizeHint() const
{
    const int width = 2 * padding + mascotSize + rowSpacing + textNaturalWidth();
    return QSize(width, heightForWidth(width));
}

QSize WelcomeBanner::minimumSizeHint() const
{
    return QSize(2 * padding + mascotSize, 0);
}

void WelcomeBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void WelcomeBanner::arrange()
{
    m_row = fitsInRow(width());
    int textLeft = padding;
    int textWidth = width() - 2 * padding;
    int textTop = padding;
    if (m_row) {
        textLeft = padding + mascotSize + rowSpacing;
        textWidth = width() - textLeft - padding;
        const int height = textHeight(textWidth);
        textTop = padding + std::max(0, (mascotSize - height) / 2);
        m_mascotRect = QRect(padding, padding + std::max(0, (height - mascotSize) / 2), mascotSize, mascotSize);
    } else {
        m_mascotRect = QRect(padding, padding, mascotSize, mascotSize);
        textTop = padding + mascotSize + columnSpacing;
    }
    textWidth = std::max(1, textWidth);
    int y = textTop;
    const int headingHeight = m_heading->sizeHint().height();
    m_heading->setGeometry(textLeft, y, textWidth, headingHeight);
    y += headingHeight + kTextSpacing;
    const int noteHeight = m_text->heightForWidth(textWidth);
    m_text->setGeometry(textLeft, y, textWidth, noteHeight);
    y += noteHeight + kTextSpacing;
    m_date->setGeometry(textLeft, y, textWidth, m_date->sizeHint().height());
}

void WelcomeBanner::applyColors()
{
    const Appearance appearance = AppearanceManager::shared().current();
    setTextColor(m_heading, OnePalette::coralText().resolve(appearance));
    setTextColor(m_text, OnePalette::text().resolve(appearance));
    setTextColor(m_date, OnePalette::muted().resolve(appearance));
    update();
}

void WelcomeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    // On the dark canvas a yellow wash as strong as on the light one turns light olive, on which
    // the banner's light texts read at 1.4 to 2.5:1: there it is fainter.
    const bool dark = AppearanceManager::shared().current() == Appearance::Dark;
    gradient.setColorAt(0, withAlpha(OnePalette::yellow(), dark ? 0.18 : 0.62));
    gradient.setColorAt(0.5, withAlpha(OnePalette::coral(), 0.14));
    gradient.setColorAt(1, withAlpha(OnePalette::blue(), 0.08));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(box, 24, 24);
    paintMascot(painter, QRectF(m_mascotRect), 24, 12, 6);
    // The heading's book symbol sits in the indent before its text.
    const QRect heading = m_heading->geometry();
    SymbolIcon::paint(painter, QRectF(heading.left(), heading.center().y() - 5, 10, 10),
                      QStringLiteral("book.closed.fill"), OnePalette::coral());
}
