#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class Clock;
class MonitorStore;
class PopoverContent;
class PopoverTimeline;
class QWidget;

// Keeps the popover's content showing the store and the settings. While the popover is hidden it
// does no drawing work; the popover asks for everything when it is shown again.
class PopoverPresenter : public QObject {
    Q_OBJECT
public:
    // `popover` is asked whether it is visible; the content is handed over with setContent().
    PopoverPresenter(MonitorStore& store, const Clock& clock, std::function<bool()> codexFolderConnected,
                     const PopoverTimeline& timeline, QWidget& popover);

    // Takes a freshly built content, wires its controls to the store and shows everything.
    void setContent(PopoverContent* content);
    void showEverything();
    // The summary tiles against the timeline's entry.
    void showTiles();

Q_SIGNALS:
    // The interface language changed; the content must be built anew.
    void languageChanged();

private:
    void onSettingChanged(const QString& key);
    void showSystem();
    void showHistories();
    void showAgents();
    void showRefreshing();
    void showCleanup();
    void showLayout();
    void showAgentsInCards();

    MonitorStore& m_store;
    const Clock& m_clock;
    std::function<bool()> m_codexFolderConnected;
    const PopoverTimeline& m_timeline;
    QWidget& m_popover;
    QPointer<PopoverContent> m_content;
};
