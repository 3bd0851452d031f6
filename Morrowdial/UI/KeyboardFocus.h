#pragma once

#include "UI/Appearance.h"

#include <QPointer>
#include <QtGlobal>
#include <Qt>

#include <functional>

class QPainter;
class QRectF;
class QWidget;

namespace KeyboardFocus {

// Whether focus arriving now for `reason` came by the keyboard (Tab, back-tab, a mnemonic), the
// only time a control marks itself with a focus ring: a click or an opening window gives focus
// without one. The reason alone does not tell: Qt hands the focus on with a Tab reason when the
// widget holding it is hidden, as a page is after a click on another sidebar row; focus that
// moves after a pointer press, before the next key, came from the pointer. A move by
// moveFocus() after a key counts as the keyboard's too.
bool cameByKeyboard(Qt::FocusReason reason);

// Moves the focus to `widget` for the program rather than the person: a card that appears takes
// it, and gives it back when it goes. When the last input was a key (the key that opened or
// closed the card), the move shows the ring as Tab would, for the person follows the keyboard;
// after a click, or before any input, it shows none.
void moveFocus(QWidget* widget);
// The same, with the ring when `ring` is set and without it otherwise. A window that is not active
// (a dialog stands in front of it) takes the focus only once it is active again: the ring comes
// with it then.
void moveFocus(QWidget* widget, bool ring);

// The keyboard's way back to a control that opened something of its own: a folder dialog, a sheet.
// While that is up the control may be disabled or hidden, and Qt hands its focus on to the next
// control as if by Tab, unseen, where the next key acts (Return closing a tour, Space switching an
// agent off). Instead the focus waits on a holder, a widget that does nothing with keys (the
// opener's row or card), or, for a sheet, within it. When it ends, chosen or cancelled, the focus
// goes to the control that stands for the opener then, by moveFocus(): with the ring where a key
// opened it, or closed it. Where the person has put the focus elsewhere meanwhile, it stays there.
class FocusReturn {
public:
    // Finds the control the focus goes back to, when it ends: the opener, or the one in its place.
    using Target = std::function<QWidget*()>;

    // `opener` opens something now, before it is disabled or hidden.
    void open(QWidget* opener, QWidget* holder, Target returnTo);
    bool isOpen() const { return m_open; }
    // It ended: the focus goes back. Nothing happens when nothing is open.
    void close();
    // It ended, and the focus stays where it is: the window, or what the opener stood in, goes.
    void forget();

private:
    bool m_open = false;
    bool m_openedByKey = false;
    QPointer<QWidget> m_opener;
    QPointer<QWidget> m_holder;
    // Where the focus was left once it was opened.
    QPointer<QWidget> m_focusAtOpen;
    Target m_returnTo;
};

// What a control keeps of the focus it holds: whether the keyboard brought it. The mark lasts
// until the focus leaves or a pointer is pressed anywhere in the program, so that a click on
// another control never leaves a ring behind; focus that leaves with its window (another window,
// a dialog, in front) and comes back with it brings the ring back. Once a mark exists, the
// program's input is watched for it, and a control the keyboard focuses is also scrolled wholly
// into view in every scroll area around it (a page entered with Tab from its window's sidebar, say).
class Mark {
public:
    Mark();

    void focusIn(Qt::FocusReason reason);
    void focusOut(Qt::FocusReason reason);
    // Whether `widget`, the owner of the mark, shows the ring now.
    bool shows(const QWidget* widget) const;

private:
    bool m_keyboard = false;
    // The ring went with the window, and comes back with it.
    bool m_dormant = false;
    quint64 m_pointerPresses = 0;
};

// The ring's line and the gap inside it, `kRingWidth` and `kRingGap` wide.
constexpr qreal kRingWidth = 2;
constexpr qreal kRingGap = 1;
// The ring's colour: at least 3:1 against every surface it is drawn on (page, card, sidebar and
// the chosen row's soft field), in both appearances.
const ColorPair& ringColor();
// The gap's colour: the card's, which sets the ring apart from a control filled with the accent.
const ColorPair& ringGapColor();

// The focus ring around `rect` in the current appearance: a two-pixel line of ringColor() that
// stays inside it, its corners rounded by `radius`, and a one-pixel gap of ringGapColor() inside
// the line. The painter's state is kept.
void paintRing(QPainter& painter, const QRectF& rect, qreal radius);

// Gives `widget` the ring above, drawn round ringRect() after the widget has painted itself,
// while the keyboard has put the focus there: for controls that draw no ring of their own (the
// standard ones and the painted buttons of cards and the popover). A click, or the focus leaving,
// takes it away. Lasts as long as the widget; a second call only changes the radius.
void addRing(QWidget* widget, qreal radius);
// Where addRing()'s ring goes: the widget's whole rectangle, but round a check box's box and
// label only, as its style lays them out, since a layout may stretch it across a card.
QRectF ringRect(const QWidget* widget);
// Whether a widget given the ring by addRing() shows it now.
bool showsRing(const QWidget* widget);
// Whether addRing() has given `widget` the ring.
bool hasRing(const QWidget* widget);

// Chains the controls under `root` that Tab reaches in the order a person reads them: along the
// layouts, top to bottom and, within a row, leading to trailing. Qt chains controls in the order
// they were made, which a page that builds its rows after the controls below them, or moves rows
// from one list to another, leaves out of that order. Hidden controls are chained too, so that a
// list shown later is already in place. A page calls it again after every rebuild.
void chainInReadingOrder(QWidget* root);

} // namespace KeyboardFocus
