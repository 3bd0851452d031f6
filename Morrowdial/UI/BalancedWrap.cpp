#include "UI/BalancedWrap.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

const char* const kBalanced = "morrowdialBalancedWrap";

// Whether `label` is one whose text this draws: plain, wrapped, with nothing else in it that
// QLabel would have to draw itself.
bool drawsFor(const QLabel* label)
{
    if (!label->property(kBalanced).toBool() || !label->wordWrap() || label->text().isEmpty())
        return false;
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return false;
    return label->frameShape() == QFrame::NoFrame && label->indent() <= 0 && label->margin() == 0 && !label->buddy()
        && label->pixmap().isNull() && !(label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

// The width the label's text takes now, and where its lines start and end across its contents.
QRect textRect(const QLabel* label)
{
    const QRect contents = label->contentsRect();
    if (!drawsFor(label))
        return contents;
    const QString text = label->text();
    const QFont font = label->font();
    const int lines = BalancedWrap::lines(text, font, contents.width());
    // Cut after some lines: the label's own wrap shows the most.
    if (lines * QFontMetrics(font).lineSpacing() > contents.height())
        return contents;
    // A few pixels of room, so that the drawn wrap agrees with the measured one.
    const int balanced = std::min(contents.width(), BalancedWrap::width(text, font, contents.width()) + 4);
    QRect rect = contents;
    rect.setWidth(balanced);
    const Qt::Alignment horizontal = QStyle::visualAlignment(label->layoutDirection(), label->alignment()) & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight)
        rect.moveRight(contents.right());
    else if (horizontal & Qt::AlignHCenter)
        rect.moveLeft(contents.left() + (contents.width() - balanced) / 2);
    return rect;
}

class Painter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label || !drawsFor(label))
            return false;
        const QRect rect = textRect(label);
        if (rect == label->contentsRect())
            return false;
        // As QLabel draws plain text, over the narrower rectangle.
        QPainter painter(label);
        const int align = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())) | Qt::TextWordWrap
            | (label->layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
        label->style()->drawItemText(&painter, rect, align, label->palette(), label->isEnabled(), label->text(),
                                     label->foregroundRole());
        return true;
    }
};

} // namespace

namespace BalancedWrap {

int lines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

int width(const QString& text, const QFont& font, int width)
{
    if (width <= 0 || text.isEmpty())
        return width;
    const int count = lines(text, font, width);
    if (count <= 1)
        return width;
    int low = 1;
    int high = width;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (lines(text, font, middle) <= count)
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}

void apply(QLabel* label)
{
    if (!label || label->property(kBalanced).toBool())
        return;
    label->setProperty(kBalanced, true);
    label->installEventFilter(new Painter(label));
}

int wrapWidth(const QLabel* label)
{
    return textRect(label).width();
}

} // namespace BalancedWrap
