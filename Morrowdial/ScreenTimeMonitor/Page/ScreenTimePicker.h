#pragma once

#include <QComboBox>
#include <QList>
#include <QVariant>

#include <optional>
#include <utility>

// A picker that never refills its list while the list is open, and never when the options are
// the same: a refill closes the popup and loses the user's place. A change that arrives while it
// is open waits until it has closed. Each option carries the value it stands for.
class ScreenTimePicker : public QComboBox {
    Q_OBJECT
public:
    struct Option {
        QString text;
        QVariant value;
        friend bool operator==(const Option&, const Option&) = default;
    };

    explicit ScreenTimePicker(QWidget* parent = nullptr);
    // The options and the shown index (-1: none of them).
    void setOptions(const QList<Option>& options, int index);
    QList<Option> options() const;
    bool isPopupOpen() const { return m_open; }
    // How many times the list was filled anew.
    int refillCount() const { return m_refills; }

    void showPopup() override;
    void hidePopup() override;

private:
    void apply(const QList<Option>& options, int index);

    bool m_open = false;
    std::optional<std::pair<QList<Option>, int>> m_pending;
    int m_refills = 0;
};
