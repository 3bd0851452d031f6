#include "UI/ButtonStyles.h"

#include "UI/Appearance.h"
#include "UI/AppearanceColors.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"

#include "Core/Color.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace {

QString rgba(const QColor& color, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(int(alpha * 255 + 0.5));
}

// Applies the look now and again whenever the appearance changes, for as long as `owner` lives.
void follow(QWidget* owner, const std::function<void(Appearance)>& apply)
{
    apply(AppearanceManager::shared().current());
    QObject::connect(&AppearanceManager::shared(), &AppearanceManager::changed, owner,
                     [apply] { apply(AppearanceManager::shared().current()); });
}

} // namespace

namespace ButtonStyles {

QColor disabledFill(const QColor& fill, const QColor& surface)
{
    return Color::composite(AppearanceColors::withOpacity(fill, 0.45), surface);
}

QColor disabledText(const QColor& text, const QColor& fill)
{
    constexpr double kFaint = 2.3;
    QColor faded = text;
    for (int step = 1; step <= 40 && Color::contrastRatio(faded, fill) > kFaint; ++step) {
        const qreal amount = step / 40.0;
        faded = QColor::fromRgbF(float(text.redF() + (fill.redF() - text.redF()) * amount),
                                 float(text.greenF() + (fill.greenF() - text.greenF()) * amount),
                                 float(text.blueF() + (fill.blueF() - text.blueF()) * amount));
    }
    return faded;
}

void bordered(QAbstractButton* button)
{
    button->setAttribute(Qt::WA_StyledBackground);
    follow(button, [button](Appearance appearance) {
        const QColor text = OnePalette::text().resolve(appearance);
        const QColor card = OnePalette::card().resolve(appearance);
        const QColor hover = appearance == Appearance::Dark ? card.lighter(125) : card.darker(103);
        button->setStyleSheet(QStringLiteral("QAbstractButton { background: %1; color: %2; border: 1px solid %3;"
                                             " border-radius: 6px; padding: 3px 10px; }"
                                             "QAbstractButton:hover { background: %4; }"
                                             "QAbstractButton:pressed { background: %5; }"
                                             "QAbstractButton:disabled { color: %6; border-color: %7; }")
                                  .arg(card.name(), text.name(), rgba(text, 0.14), hover.name(), rgba(text, 0.12),
                                       disabledText(text, card).name(), rgba(text, 0.07)));
    });
}

void prominent(QAbstractButton* button, const QColor& tint, const QString& padding, int radius)
{
    // White on the tint's label fill reads the same in both appearances; the faded look of a
    // disabled button depends on the card behind it.
    const QColor fill = OnePalette::labelFill(tint);
    button->setAttribute(Qt::WA_StyledBackground);
    follow(button, [button, fill, padding, radius](Appearance appearance) {
        const QColor faded = disabledFill(fill, OnePalette::card().resolve(appearance));
        button->setStyleSheet(QStringLiteral("QAbstractButton { background: %1; color: white; border: none;"
                                             " border-radius: %6px; padding: %7; }"
                                             "QAbstractButton:hover { background: %2; }"
                                             "QAbstractButton:pressed { background: %3; }"
                                             "QAbstractButton:disabled { background: %4; color: %5; }")
                                  .arg(fill.name(), fill.darker(108).name(), fill.darker(118).name(), faded.name(),
                                       disabledText(Qt::white, faded).name(), QString::number(radius), padding));
    });
}

void link(QAbstractButton* button)
{
    follow(button, [button](Appearance appearance) {
        button->setStyleSheet(QStringLiteral("QAbstractButton { color: %1; border: none; background: transparent; padding: 0;"
                                             " text-align: left; }")
                                  .arg(OnePalette::linkText().resolve(appearance).name()));
    });
}

void segments(QWidget* picker)
{
    picker->setAttribute(Qt::WA_StyledBackground);
    // A style sheet's segments draw no focus of their own: the kit's ring, around the segment's
    // rounded face inside its margin.
    for (QAbstractButton* segment : picker->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        KeyboardFocus::addRing(segment, 7);
    follow(picker, [picker](Appearance appearance) {
        const QColor text = OnePalette::text().resolve(appearance);
        const QColor card = OnePalette::card().resolve(appearance);
        // The checked segment stands out from the track in both appearances, on a card or on the
        // canvas: white on a grey track in the light one, clearly lighter than the track in the
        // dark one.
        QColor lift = text;
        lift.setAlphaF(0.2f);
        const QColor checked = appearance == Appearance::Dark ? Color::composite(lift, card) : card;
        picker->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: 7px; }"
                                             "QAbstractButton { background: transparent; color: %3; border: none;"
                                             " border-radius: 6px; padding: 3px 8px; margin: 2px; }"
                                             "QAbstractButton:checked { background: %4; border: 1px solid %5; }")
                                  .arg(picker->objectName(), rgba(text, 0.07), text.name(), checked.name(),
                                       rgba(text, appearance == Appearance::Dark ? 0.22 : 0.12)));
    });
}

} // namespace ButtonStyles
