#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class ScreenTimeMonitor;
class ScreenTimePageState;

// What the record button says and does for the monitor's published fields.
struct ScreenTimeRecordButton {
    QString title;  // Chinese source text
    QString symbol;
    bool enables = true; // the value its tap passes to setEnabled
    // False while a storage error is pending or the record is being read, and while this session
    // cannot count at all and recording is off: switching it on would record nothing.
    bool active = true;

    // `countable`: the monitor gives no reason why this session cannot count. While it cannot,
    // the switch of a recording that records nothing turns it off rather than pausing it.
    static ScreenTimeRecordButton make(bool enabled, bool hasStartedAt, bool blocked, bool countable);
    // The clear button is offered once there is anything to clear or a failure to get out of, and
    // only while clearing can work (not while the record is being read or another instance holds it).
    static bool showsClearButton(bool hasStartedAt, bool hasStorageError, bool clearable);

    friend bool operator==(const ScreenTimeRecordButton&, const ScreenTimeRecordButton&) = default;
};

// The record and clear buttons at the trailing end of the page's control row.
class ScreenTimeRecordingControls : public QWidget {
    Q_OBJECT
public:
    ScreenTimeRecordingControls(ScreenTimeMonitor& monitor, ScreenTimePageState& state, QWidget* parent = nullptr);

    // Reads the monitor again.
    void refresh();

    QPushButton* recordButton() const { return m_record; }
    QPushButton* clearButton() const { return m_clear; }

private:
    ScreenTimeMonitor& m_monitor;
    ScreenTimePageState& m_state;
    QPushButton* m_record = nullptr;
    QPushButton* m_clear = nullptr;
    QString m_shownSymbol;
};
