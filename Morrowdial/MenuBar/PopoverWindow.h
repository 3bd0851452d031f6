#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>

// The frameless popup that holds the tray's panel. It opens under the tray icon (above it when
// the icon sits at the bottom of the screen), at the cursor when the tray gives no geometry, and
// is kept on screen, no taller than the screen's usable area (the content scrolls the rest). Its
// canvas is painted opaque: translucency would need a compositor.
//
// The content is made by the factory on first show and again whenever the interface language
// changes. A content with a closeRequested() signal closes the popup through it; a content that
// leaves Escape unhandled lets it close the popup.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;
    using MonotonicClock = std::function<std::chrono::milliseconds()>;
    // The usable area of the screen the popup opens on, for a tray icon at `anchor` (empty: none
    // known) and the cursor at `cursor`.
    using ScreenArea = std::function<QRect(const QRect& anchor, const QPoint& cursor)>;

    // A tray click this soon after the popup closed is the click that closed it (an outside
    // click on the icon closes the popup first, then reaches the icon).
    static constexpr std::chrono::milliseconds reopenGuard{300};

    explicit PopoverWindow(ContentFactory factory, QWidget* parent = nullptr);
    ~PopoverWindow() override;

    // Where the popup of `size` goes for a tray icon at `anchor` (empty: none known) on a screen
    // whose usable area is `available`.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available, const QPoint& cursor);

    // Closes an open popup, else opens it at `anchor` unless it closed just now.
    void toggle(const QRect& anchor);
    void showAt(const QRect& anchor);

    QWidget* content() const { return m_content; }
    // Replaces the monotonic clock of the reopen guard (tests).
    void setClock(MonotonicClock clock) { m_clock = std::move(clock); }
    // Replaces the screens' usable areas (tests).
    void setScreenArea(ScreenArea area) { m_screenArea = std::move(area); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildContent();
    void onSettingChanged(const QString& key);

    ContentFactory m_factory;
    MonotonicClock m_clock;
    ScreenArea m_screenArea;
    QPointer<QWidget> m_content;
    std::chrono::milliseconds m_closedAt{-1};
    bool m_closedOnce = false;
};
