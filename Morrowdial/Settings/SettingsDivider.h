#pragma once

#include <QWidget>

// A 1-pixel line in the primary text colour at 6.5 %, inset at its leading end.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(qreal leading, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_leading;
};
