#pragma once

#include <Qt>

namespace KeyboardFocus {

// Whether the focus came by the keyboard (Tab, back-tab, a mnemonic), the only time a control
// marks itself with a focus ring: a click or an opening window gives focus without one.
inline bool cameByKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace KeyboardFocus
