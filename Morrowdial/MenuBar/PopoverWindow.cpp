#include "MenuBar/PopoverWindow.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Room between the icon and the popup.
constexpr int anchorGap = 4;

QRect usableArea(const QRect& anchor, const QPoint& cursor)
{
    QScreen* screen = nullptr;
    if (anchor.isValid() && !anchor.isEmpty())
        screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

} // namespace

PopoverWindow::PopoverWindow(ContentFactory factory, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_factory(std::move(factory))
    , m_clock(steadyNow)
    , m_screenArea(usableArea)
{
    setObjectName(QStringLiteral("MorrowdialPopover"));
    setWindowTitle(QStringLiteral("Morrowdial"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &PopoverWindow::onSettingChanged);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

PopoverWindow::~PopoverWindow() = default;

QPoint PopoverWindow::placement(const QRect& anchor, const QSize& size, const QRect& available, const QPoint& cursor)
{
    QPoint at;
    if (anchor.isValid() && !anchor.isEmpty()) {
        at = QPoint(anchor.x() + anchor.width() / 2 - size.width() / 2, anchor.bottom() + 1 + anchorGap);
        // A tray at the bottom of the screen: the popup opens upwards from the icon.
        if (at.y() + size.height() > available.bottom() + 1)
            at.setY(anchor.top() - anchorGap - size.height());
    } else {
        at = QPoint(cursor.x() - size.width() / 2, cursor.y() + anchorGap);
        if (at.y() + size.height() > available.bottom() + 1)
            at.setY(cursor.y() - anchorGap - size.height());
    }
    at.setX(qBound(available.left(), at.x(), qMax(available.left(), available.right() + 1 - size.width())));
    at.setY(qBound(available.top(), at.y(), qMax(available.top(), available.bottom() + 1 - size.height())));
    return at;
}

void PopoverWindow::toggle(const QRect& anchor)
{
    if (isVisible()) {
        close();
        return;
    }
    if (m_closedOnce && m_clock() - m_closedAt < reopenGuard)
        return;
    showAt(anchor);
}

void PopoverWindow::showAt(const QRect& anchor)
{
    if (!m_content)
        rebuildContent();
    const QPoint cursor = QCursor::pos();
    const QRect available = m_screenArea(anchor, cursor);
    // The content scrolls what a short screen cannot show: the popup never reaches under a panel
    // or off the screen.
    setMaximumHeight(available.height());
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    size = size.boundedTo(available.size());
    resize(size);
    move(placement(anchor, size, available, cursor));
    show();
    raise();
    activateWindow();
}

void PopoverWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OnePalette::canvas().resolve(AppearanceManager::shared().current()));
}

void PopoverWindow::keyPressEvent(QKeyEvent* event)
{
    // Reaches here only when the content left Escape alone (its sheet is closed).
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::hideEvent(QHideEvent* event)
{
    m_closedAt = m_clock();
    m_closedOnce = true;
    QWidget::hideEvent(event);
}

void PopoverWindow::rebuildContent()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!m_factory)
        return;
    QWidget* content = m_factory(this);
    if (!content)
        return;
    content->setParent(this);
    layout()->addWidget(content);
    // The content is built by another part of the program; its close request is optional.
    if (content->metaObject()->indexOfSignal("closeRequested()") >= 0)
        connect(content, SIGNAL(closeRequested()), this, SLOT(close()));
    m_content = content;
    content->show();
    content->setFocus();
}

void PopoverWindow::onSettingChanged(const QString& key)
{
    // The language is the content's identity: a new one discards it, closing any open sheet.
    if (key == SettingsKeys::appLanguage && m_content) {
        rebuildContent();
        if (isVisible())
            resize(sizeHint().expandedTo(minimumSizeHint()));
    }
}
