#include "UI/ApplicationStyle.h"

#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace ApplicationStyle {

void install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // Made first, so that it reads the desktop's own palette before it is replaced.
    AppearanceManager& appearance = AppearanceManager::shared();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const auto apply = [&appearance] { QApplication::setPalette(OnePalette::applicationPalette(appearance.current())); };
    apply();
    QObject::connect(&appearance, &AppearanceManager::changed, qApp, apply);
}

} // namespace ApplicationStyle
