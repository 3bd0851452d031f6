#pragma once

#include "UI/Appearance.h"

#include <QCoreApplication>
#include <QEvent>

// Lets what a window posted to itself happen: layouts, deferred deletes of replaced widgets.
inline void settleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Page changes and the coach card's changes without their fades, for as long as it lives: a test
// reads each state at once.
struct ReducedMotion {
    ReducedMotion() { AppearanceManager::shared().setReduceMotion(true); }
    ~ReducedMotion() { AppearanceManager::shared().setReduceMotion(false); }
};
