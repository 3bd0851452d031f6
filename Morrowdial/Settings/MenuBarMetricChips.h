#pragma once
#include "Core/MonitorComponentKind.h"

#include <QAbstractButton>
#include <QWidget>

class UserDefaults;

// The row of toggle chips that edits the metric list under "settings.menuBarMetric". Holds no
// state: each chip's on state is read from the stored text whenever it is drawn.
class MenuBarMetricChips : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarMetricChips(UserDefaults& defaults, QWidget* parent = nullptr);

    // The stored list after a click on the chip of `kind`: off chips are appended, on chips
    // removed, and the result is written in its normal form.
    static QString toggled(const QString& selection, MonitorComponentKind kind);
    static bool isOn(const QString& selection, MonitorComponentKind kind);
    // The hover text: the chosen metrics' menu titles, or the "icon only" text.
    static QString helpText(const QString& selection);

    QString selection() const;
    QAbstractButton* chip(MonitorComponentKind kind) const;

private:
    void refresh();
    UserDefaults& m_defaults;
    QList<QAbstractButton*> m_chips;
};
