#pragma once

#include "WidgetFamily.h"

#include <QLocale>

namespace widget {

// What the host hands every widget view besides its entry.
struct WidgetEnvironment {
    WidgetFamily family = WidgetFamily::systemSmall;
    QLocale locale;
};

} // namespace widget
