#pragma once

#include "UI/Appearance.h"

#include <QString>
#include <QWidget>

// A named symbol as a fixed-size picture in one tint, which resolves again whenever the
// appearance changes.
class ScreenTimeSymbol : public QWidget {
    Q_OBJECT
public:
    ScreenTimeSymbol(const QString& name, int size, const ColorPair& tint, QWidget* parent = nullptr);
    void setSymbol(const QString& name, const ColorPair& tint);
    QString symbol() const { return m_name; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    ColorPair m_tint;
};
