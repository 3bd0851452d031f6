#pragma once

#include <QWidget>

// A layer that draws over a host widget and all its children, for pictures of a change: while
// shown it covers the host and follows its size. Clicks pass through and it takes no focus. It
// starts hidden.
class HostOverlay : public QWidget {
    Q_OBJECT
public:
    explicit HostOverlay(QWidget* host);

protected:
    // Lays the overlay over the whole host, above the host's children, and shows it.
    void cover();
    bool eventFilter(QObject* watched, QEvent* event) override;
};
