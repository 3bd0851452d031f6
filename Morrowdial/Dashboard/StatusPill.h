#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// One live figure of the overview: a tinted symbol beside a muted label over the value. It fills
// the width it is offered; the value is handed in anew on each publication.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    // `label` is a Chinese source text; `value` arrives formatted and is shown unchanged.
    StatusPill(const QString& symbol, const QString& label, const QString& value, const QColor& tint,
               QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;
    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();

    QString m_symbol;
    QColor m_tint;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
};
