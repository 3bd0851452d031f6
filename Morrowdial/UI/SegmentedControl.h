#pragma once

#include <QStringList>
#include <QWidget>

// A segmented picker. Only a click reports a change; setCurrentIndex() never does.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& options, QWidget* parent = nullptr);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QRect segmentRect(int index) const;
    QSize sizeHint() const override { return {276, 26}; }

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList m_options;
    int m_current = 0;
};
