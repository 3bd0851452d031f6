#pragma once

#include "Core/SystemSnapshot.h"
#include "UI/Appearance.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;

// Small views the dashboard pages share. Texts are Chinese source texts looked up when built;
// values arrive formatted and are shown unchanged. Pages are rebuilt on a language change.

// A plain-text label in a fixed colour.
QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// A page card's surface: the card colour on a rectangle with `radius` corners filling `widget`.
void paintCardFill(QWidget* widget, qreal radius);

// A title and a muted subtitle side by side on one baseline, as wide as the two texts.
class SectionHeading : public QWidget {
    Q_OBJECT
public:
    SectionHeading(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// A figure over its coloured label; in a row the figures share the width equally.
class SummaryNumber : public QWidget {
    Q_OBJECT
public:
    // The value is in the text colour, the label in `color`; both follow the appearance.
    SummaryNumber(const QString& label, const QString& value, const ColorPair& color, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    QLabel* valueLabel() const { return m_value; }
    QLabel* captionLabel() const { return m_caption; }

private:
    QLabel* m_value = nullptr;
    QLabel* m_caption = nullptr;
};

// CPU, memory, disk and thermal figures of the latest system snapshot on one card.
class ResourceSummaryStrip : public QWidget {
    Q_OBJECT
public:
    using SnapshotSource = std::function<SystemSnapshot()>;
    explicit ResourceSummaryStrip(SnapshotSource source, QWidget* parent = nullptr);
    // Reads the snapshot again (the store published).
    void refresh();
    SummaryNumber* figure(int index) const { return m_figures[index]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();

    SnapshotSource m_source;
    SummaryNumber* m_figures[4] = {};
    QFrame* m_dividers[3] = {};
};

// The agent page's closing note that prompts and code are never kept.
class PrivacyBanner : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyBanner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
