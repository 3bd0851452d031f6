#pragma once

#include "AgentUsage/FolderPicker.h"

#include <QList>

#include <utility>

// Stands in for the dialog: remembers what each pick() asked for and lets the test answer the
// oldest open one, as the user would, after pick() has returned.
class FakeFolderPicker final : public FolderPicker {
public:
    void pick(const FolderPickerRequest& request, Completion done) override
    {
        requests.append(request);
        m_open.append(std::move(done));
    }

    int openCount() const { return int(m_open.size()); }

    // Answers the oldest open picker: a folder, or nothing for a cancel.
    void answer(std::optional<QString> folder)
    {
        if (m_open.isEmpty())
            return;
        Completion done = m_open.takeFirst();
        done(std::move(folder));
    }

    QList<FolderPickerRequest> requests;

private:
    QList<Completion> m_open;
};
