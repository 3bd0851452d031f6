#pragma once

#include "UI/HostOverlay.h"

#include <QPixmap>

class EasedValue;

// Cross-fades a whole widget from how it looked to how it looks after a change: a picture of
// the old look, laid over the widget's children, fades out while the new look shows through.
// Clicks pass through it. Hidden again, and its picture dropped, once the fade ends.
class CrossFade : public HostOverlay {
    Q_OBJECT
public:
    CrossFade(QWidget* host, int durationMs);

    // Takes the picture of the host's look now, before the change.
    void capture();
    // Starts fading the captured picture out; without a picture nothing happens.
    void start();
    // Ends a running fade at once.
    void finish();
    bool isRunning() const;
    EasedValue* fade() const { return m_fade; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    EasedValue* m_fade;
};
