#pragma once

#include "SectionView/CardContentView.h"

#include "Core/DashboardCardConfig.h"
#include "Core/SystemSnapshot.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class MonitorComponentCard;

namespace ComponentGridModel {

// The cards of `layout` that are enabled, in order.
DashboardLayout enabledCards(const DashboardLayout& layout);

// One row of the compact arrangement: one or two cards; a lone small card leaves the other half
// of the row empty.
struct CompactRow {
    QList<DashboardCardConfig> cards;
    bool hasFiller = false;
    friend bool operator==(const CompactRow&, const CompactRow&) = default;
};

// Small cards pair up in order; a large card takes a row of its own and ends a pending pair.
QList<CompactRow> compactRows(const DashboardLayout& layout);

// The full arrangement's columns: as many 230-wide columns with 16 between them as fit (at least
// one), each as wide as the width allows but no wider than 420.
struct FullColumns {
    int count = 1;
    qreal width = 0;
};
FullColumns fullColumns(qreal availableWidth);

} // namespace ComponentGridModel

// The message shown when a layout enables no card.
class EmptyComponentsView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyComponentsView(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The enabled cards of one card layout: in rows of at most two in compact mode (the popover), in
// an adaptive grid in full mode (the dashboard). Cards are kept per kind across layout changes
// and refreshes and handed new values in place. The cards lie inside the grid's shadow bleed.
class ComponentGrid : public QWidget {
    Q_OBJECT
public:
    // Builds the content of the kinds whose contents live elsewhere (Wi-Fi, audio, agents); none
    // leaves those cards empty.
    using ContentFactory = std::function<CardContentView*(const DashboardCardConfig& config, bool compact)>;

    explicit ComponentGrid(bool compact = false, QWidget* parent = nullptr);

    void setContentFactory(ContentFactory factory);
    void setLayout(const DashboardLayout& layout);

    void showSystem(const SystemSnapshot& system);
    void showHistories(const MonitorHistories& histories);
    void setPrimaryLimitUsed(std::optional<double> fraction);
    void setCleanupState(bool isCleaning, const std::optional<QString>& message);
    void setCleanMemoryHandler(std::function<void()> handler);

    bool isCompact() const { return m_compact; }
    // Whether the empty message is put up (it is, exactly while no card is enabled).
    bool showsEmptyView() const;
    EmptyComponentsView* emptyView() const { return m_empty; }
    // The shown cards in display order.
    QList<MonitorComponentCard*> cards() const;
    MonitorComponentCard* card(MonitorComponentKind kind) const { return m_cards.value(kind); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The room around the cards for their shadows: a layout gives the grid that much more than
    // its cell (ShadowBleed), so the cards line up with their neighbours.
    QMargins shadowBleed() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Places the cards for the grid's `width`; returns the height the grid needs (the cards and the
    // bleed). With `apply` false it only measures.
    int arrange(int width, bool apply) const;
    void relayout();
    void followContentHeights();

    bool m_compact;
    int m_arrangedHeight = -1;
    DashboardLayout m_enabled;
    QHash<MonitorComponentKind, MonitorComponentCard*> m_cards;
    EmptyComponentsView* m_empty;
    ContentFactory m_factory;
    SystemSnapshot m_system;
    MonitorHistories m_histories;
    std::optional<double> m_primaryLimitUsed;
    bool m_isCleaning = false;
    std::optional<QString> m_cleanupMessage;
    std::function<void()> m_cleanMemory;
};
