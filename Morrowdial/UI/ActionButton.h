#pragma once

#include <QColor>
#include <QPushButton>

// The kit's small action button, filled (prominent) or tinted, with a symbol before its text
// when it has one. Tab reaches it and marks it with the focus ring.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    ActionButton(const QString& text, const QString& symbol, const QColor& tint, bool prominent,
                 QWidget* parent = nullptr);
    // Opacity of the tint behind the label.
    static qreal backgroundOpacity(bool prominent, bool pressed);
    // Strength of the fill of an enabled or disabled button; a disabled one fades its label too.
    static qreal buttonOpacity(bool enabled) { return enabled ? 1.0 : 0.45; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    bool m_prominent;
};
