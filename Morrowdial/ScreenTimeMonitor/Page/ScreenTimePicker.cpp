#include "ScreenTimeMonitor/Page/ScreenTimePicker.h"

ScreenTimePicker::ScreenTimePicker(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void ScreenTimePicker::setOptions(const QList<Option>& options, int index)
{
    if (m_open) {
        m_pending = std::make_pair(options, index);
        return;
    }
    m_pending.reset();
    apply(options, index);
}

QList<ScreenTimePicker::Option> ScreenTimePicker::options() const
{
    QList<Option> options;
    for (int i = 0; i < count(); ++i)
        options.append({itemText(i), itemData(i)});
    return options;
}

void ScreenTimePicker::showPopup()
{
    m_open = true;
    QComboBox::showPopup();
}

void ScreenTimePicker::hidePopup()
{
    QComboBox::hidePopup();
    m_open = false;
    // The combo box reports the chosen row after hiding the list: refill only after that.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_pending || m_open)
                return;
            const auto [options, index] = *m_pending;
            m_pending.reset();
            apply(options, index);
        },
        Qt::QueuedConnection);
}

void ScreenTimePicker::apply(const QList<Option>& options, int index)
{
    if (options != this->options()) {
        const QSignalBlocker blocker(this);
        clear();
        for (const Option& option : options)
            addItem(option.text, option.value);
        ++m_refills;
    }
    if (currentIndex() != index) {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
}
