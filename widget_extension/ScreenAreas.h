#pragma once

#include <QList>
#include <QObject>
#include <QRect>

class QScreen;

namespace widget {

// The screens' available areas, the primary screen's first, and word when any of them changes:
// a monitor plugged in or out, a panel added, a resolution changed.
class ScreenAreas : public QObject {
    Q_OBJECT
public:
    explicit ScreenAreas(QObject* parent = nullptr);

    static QList<QRect> current();

Q_SIGNALS:
    void changed(const QList<QRect>& areas);

private:
    void watch(QScreen* screen);
    void report();
};

} // namespace widget
