#pragma once

#include "UI/Appearance.h"

#include <QString>
#include <QWidget>

// A symbol alone, in a palette colour that follows the appearance.
class SettingsSymbol : public QWidget {
    Q_OBJECT
public:
    SettingsSymbol(const QString& symbol, const ColorPair& color, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    ColorPair m_color;
};
