#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <string>

// The keys that press a focused button on a desktop, with a name for a failure message.
struct PressKey {
    Qt::Key key;
    const char* name;
};
inline constexpr PressKey kPressKeys[] = {{Qt::Key_Space, "Space"}, {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}};

// One press of `key` on `widget` as X11 sends it: held a moment, so that the key repeats twice
// (each repeat a release and a press marked as repeats) before it is let go. Keypad Enter carries
// the keypad modifier.
inline void holdKey(QWidget* widget, Qt::Key key)
{
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, key, modifiers, text, repeat);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 2; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
}

// How many times `button` reports a click for one held press of `key`, with whatever it does on
// a click or a toggle left out: only the report is counted.
inline qsizetype clicksForPress(QAbstractButton* button, Qt::Key key)
{
    QObject::disconnect(button, SIGNAL(clicked(bool)), nullptr, nullptr);
    QObject::disconnect(button, SIGNAL(toggled(bool)), nullptr, nullptr);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    holdKey(button, key);
    return clicked.size();
}
