#pragma once
#include "Core/DashboardCardConfig.h"

#include <QObject>

class UserDefaults;

// The state behind the components page: which stored layout is edited and its cards. Every
// change of the list is written at once to the layout of the surface in force; a change that
// leaves the list equal writes nothing.
class ComponentLayoutEditor : public QObject {
    Q_OBJECT
public:
    enum class Surface { dashboard, menuBar };

    explicit ComponentLayoutEditor(UserDefaults& defaults, QObject* parent = nullptr);

    static ComponentPlacement placement(Surface surface);
    static QString storageKey(Surface surface);
    // Option and group title, row symbol and row detail (source strings).
    static QString title(Surface surface);
    static QString symbol(Surface surface);
    static QString detail(Surface surface);

    Surface surface() const { return m_surface; }
    const DashboardLayout& layout() const { return m_layout; }
    int enabledCount() const;

    // Reads the stored layout of the surface; a normalised or default result is stored back.
    void load();
    void setSurface(Surface surface);
    void move(qint64 index, qint64 offset);
    void setSize(qint64 index, DashboardCardSize size);
    void setEnabled(qint64 index, bool enabled);
    void restore();

Q_SIGNALS:
    void layoutChanged();

private:
    void setLayout(const DashboardLayout& layout);
    UserDefaults& m_defaults;
    Surface m_surface = Surface::dashboard;
    DashboardLayout m_layout;
};
