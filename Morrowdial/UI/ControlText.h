#pragma once

#include <QString>

// Text on its way into a QAction or a button that the style draws (push buttons, tool buttons,
// check boxes, message-box buttons, menu items). Those read a single '&' as the mark of a keyboard
// mnemonic and drop it, so a translated "Help & Support" would show as "Help _Support"; every '&'
// is doubled to stand for itself. Plain labels and self-painted buttons take their text as it is.
namespace ControlText {

QString literal(const QString& text);

} // namespace ControlText
