#include "UI/ApplicationStyle.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/KitControlStyle.h"
#include "UI/OnePalette.h"
#include "UI/ScrollBarStyle.h"
#include "UI/UiFonts.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace {

// The size of the texts of standard controls.
constexpr int kControlPixelSize = 13;

// Qt sizes a message box from the smallest width its labels accept. A label that wraps accepts
// one word, and Chinese text breaks after any character: the box came out 163 px wide with its
// title elided, or wrapped an alert every ten characters. The labels get a floor before the box
// sizes itself in its show event.
class MessageBoxWidth : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box)
            return false;
        int floor = ApplicationStyle::messageTextMinimumWidth;
        if (const QScreen* screen = box->screen())
            floor = std::min(floor, screen->availableGeometry().width() / 2);
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            if (auto* label = box->findChild<QLabel*>(QLatin1String(name)))
                label->setMinimumWidth(floor);
        }
        return false;
    }
};

void applyFont()
{
    QApplication::setFont(ApplicationStyle::controlFont());
}

} // namespace

namespace ApplicationStyle {

QFont controlFont()
{
    return UiFonts::sans(kControlPixelSize);
}

void install()
{
    static bool installed = false;
    static QPointer<UserDefaults> followed;
    if (!qApp)
        return;
    if (!installed) {
        installed = true;
        // Made first, so that it reads the desktop's own palette before it is replaced.
        AppearanceManager& appearance = AppearanceManager::shared();
        // Fusion draws from the palette alone; the scroll bars are the kit's own.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(KitControlStyle::over(new ScrollBarStyle(fusion)));
        const auto apply = [&appearance] { QApplication::setPalette(OnePalette::applicationPalette(appearance.current())); };
        apply();
        QObject::connect(&appearance, &AppearanceManager::changed, qApp, apply);
        // The desktop's own icon theme may restyle it; the program carries its own otherwise.
        QApplication::setWindowIcon(
            QIcon::fromTheme(QStringLiteral("com.qvr.Morrowdial"), QIcon(QStringLiteral(":/appicon/com.qvr.Morrowdial.svg"))));
        qApp->installEventFilter(new MessageBoxWidth(qApp));
    }
    UserDefaults& defaults = UserDefaults::standard();
    if (followed != &defaults) {
        if (followed)
            QObject::disconnect(followed.data(), &UserDefaults::changed, qApp, nullptr);
        followed = &defaults;
        QObject::connect(&defaults, &UserDefaults::changed, qApp, [](const QString& key) {
            if (key == SettingsKeys::appLanguage)
                applyFont();
        });
    }
    applyFont();
}

} // namespace ApplicationStyle
