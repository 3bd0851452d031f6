#pragma once

#include "AgentUsage/FolderPicker.h"

class QDateTime;
class QFileDialog;
class QLocale;
class QString;

// The folder dialog the program draws itself, where the desktop offers none of its own: Qt's file
// dialog in the kit's dress. The rounded fields and lists, the kit's symbols (also for the
// folders listed), the kit's buttons; the path of the folder shown in its field (none, and the
// confirm button off, on the computer's list of drives); dates in the interface language; the
// chosen rows of both lists on the accent's soft field, and a row ringed for the keyboard as soon
// as Tab enters the list; folders by name, without a sort triangle or grips; no type filter and no
// size or type column, since only folders are listed; the path not selected when it opens. Hidden
// folders are listed (the agents' folders begin with a dot); no folder can be created.
namespace KitFolderDialog {

// A new dialog for `request`, not yet shown, without parent: it deletes itself when closed.
QFileDialog* make(const FolderPickerRequest& request);

// A date of the listing in `locale`: the month by its name (月 in Chinese), the year in full and the
// time, as the program writes dates elsewhere.
QString listingDate(const QLocale& locale, const QDateTime& at);

} // namespace KitFolderDialog
