#pragma once

#include "AgentUsage/FolderPicker.h"

#include <QList>

#include <memory>
#include <utility>

// Stands in for the dialog: remembers what each pick() asked for and lets the test answer the
// oldest open one, as the user would, after pick() has returned. A cancel closes its own picker.
class FakeFolderPicker final : public FolderPicker {
public:
    Cancel pick(const FolderPickerRequest& request, Completion done) override
    {
        requests.append(request);
        auto open = std::make_shared<Completion>(std::move(done));
        m_open.append(open);
        return [this, weak = std::weak_ptr<Completion>(open)] {
            const std::shared_ptr<Completion> picker = weak.lock();
            if (picker && m_open.removeOne(picker)) {
                ++cancelled;
                (*picker)(FolderPickerResult::cancelled());
            }
        };
    }

    int openCount() const { return int(m_open.size()); }

    // Answers the oldest open picker: a folder, or nothing for a cancel.
    void answer(const std::optional<QString>& folder)
    {
        answer(folder ? FolderPickerResult::chosen(*folder) : FolderPickerResult::cancelled());
    }
    void answer(FolderPickerResult result)
    {
        if (m_open.isEmpty())
            return;
        const std::shared_ptr<Completion> done = m_open.takeFirst();
        (*done)(std::move(result));
    }

    QList<FolderPickerRequest> requests;
    // Pickers closed through their cancel.
    int cancelled = 0;

private:
    QList<std::shared_ptr<Completion>> m_open;
};
