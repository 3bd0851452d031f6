#include "Dashboard/SpacedText.h"

#include "UI/PhraseWrap.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

SpacedText::SpacedText(const QString& text, const QFont& font, qreal lineGap, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_lineGap(lineGap)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal SpacedText::layOut(QTextLayout& layout, qreal width) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(PhraseWrap::joined(m_text));
    layout.setFont(font());
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(1, width));
        if (!first)
            y += m_lineGap;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    layout.endLayout();
    return y;
}

int SpacedText::lineCount(int width) const
{
    QTextLayout layout;
    layOut(layout, width);
    return layout.lineCount();
}

QStringList SpacedText::lines(int width) const
{
    QTextLayout layout;
    layOut(layout, width);
    QStringList result;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        result.append(layout.text().mid(line.textStart(), line.textLength()).remove(PhraseWrap::joiner));
    }
    return result;
}

int SpacedText::heightForWidth(int width) const
{
    QTextLayout layout;
    return int(std::ceil(layOut(layout, width)));
}

QSize SpacedText::sizeHint() const
{
    // Ideal width: the text on one line, but not wider than a coach card's text column.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    const int width = std::min(natural, 320);
    return QSize(width, heightForWidth(width));
}

QSize SpacedText::minimumSizeHint() const
{
    return QSize(0, int(std::ceil(QFontMetricsF(font()).height())));
}

void SpacedText::paintEvent(QPaintEvent*)
{
    QTextLayout layout;
    layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
}
