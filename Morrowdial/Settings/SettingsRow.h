#pragma once

#include <QColor>
#include <QWidget>

class SettingsBadge;
class SettingsLabel;

// One row: badge, title, a detail of at most two lines, and a control at the trailing end.
// Texts are handed over as source strings and looked up here.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 58;
    SettingsRow(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                QWidget* accessory, QWidget* parent = nullptr);
    SettingsBadge* badge() const { return m_badge; }
    SettingsLabel* titleLabel() const { return m_title; }
    SettingsLabel* detailLabel() const { return m_detail; }
    void setDetail(const QString& detail);

private:
    SettingsBadge* m_badge;
    SettingsLabel* m_title;
    SettingsLabel* m_detail;
};
