#pragma once
#include <QWidget>

// The agents page. Its controls need the folder connection flow, which is not here yet: until
// then the page shows its frame with a note.
class AgentSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AgentSettingsPage(QWidget* parent = nullptr);
};
