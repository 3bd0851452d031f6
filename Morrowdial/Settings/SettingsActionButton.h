#pragma once

#include <QColor>
#include <QPushButton>

// A small action button, filled (prominent) or tinted.
class SettingsActionButton : public QPushButton {
    Q_OBJECT
public:
    SettingsActionButton(const QString& text, const QString& symbol, const QColor& tint, bool prominent,
                         QWidget* parent = nullptr);
    // Opacity of the tint behind the label.
    static qreal backgroundOpacity(bool prominent, bool pressed);
    // Opacity of the whole button.
    static qreal buttonOpacity(bool enabled) { return enabled ? 1.0 : 0.45; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    bool m_prominent;
};
