#pragma once

#include "AgentUsage/FolderPicker.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QFileDialog>
#include <QTreeView>

#include <ostream>

// The folder dialogs open now.
inline QList<QFileDialog*> openDialogs()
{
    QList<QFileDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            dialogs.append(dialog);
    }
    return dialogs;
}

// The one folder dialog open now; none when there is none, or more than one.
inline QFileDialog* openDialog()
{
    const QList<QFileDialog*> dialogs = openDialogs();
    return dialogs.size() == 1 ? dialogs.constFirst() : nullptr;
}

// The row named `name` in the dialog's detailed list, once the listing, read on its own thread,
// has it; invalid when it never comes.
inline QModelIndex listedRow(QFileDialog* dialog, const QString& name)
{
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QModelIndex found;
    if (list) {
        waitFor([&] {
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
                if (index.data().toString() == name)
                    found = index;
            }
            return found.isValid();
        });
    }
    return found;
}

// The text of the row named `name` in the given column of the detailed list (3: its date).
inline QString listedText(QFileDialog* dialog, const QString& name, int column)
{
    const QModelIndex row = listedRow(dialog, name);
    return row.isValid() ? row.siblingAtColumn(column).data().toString() : QString();
}

// Failures name the outcome and the folder, not the bytes of the result.
inline void PrintTo(const FolderPickerResult& result, std::ostream* out)
{
    static const char* const outcomes[] = {"chosen", "cancelled", "unreadableName"};
    *out << outcomes[int(result.outcome)] << ' ' << result.folder.toStdString();
}
