#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A symbol on a rounded square of its tint at 12 %.
class SettingsBadge : public QWidget {
    Q_OBJECT
public:
    SettingsBadge(const QString& symbol, const QColor& tint, int side, qreal radius, qreal symbolSize,
                  QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    qreal m_radius;
    qreal m_symbolSize;
};
