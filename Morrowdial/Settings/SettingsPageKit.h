#pragma once
#include "UI/Appearance.h"
#include "UI/PaletteLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// The pieces every settings page is built from. Titles, subtitles and details are handed over as
// source strings and looked up here.

// A label drawn in a palette colour that follows the window's appearance.
class SettingsLabel : public PaletteLabel {
    Q_OBJECT
public:
    using PaletteLabel::PaletteLabel;
    // Wraps onto at most `lines` lines and cuts the rest; 0 means as many as needed.
    void setMaximumLines(int lines);
};

// A symbol on a rounded square of its tint at 12 %.
class SettingsBadge : public QWidget {
    Q_OBJECT
public:
    SettingsBadge(const QString& symbol, const QColor& tint, int side, qreal radius, qreal symbolSize,
                  QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    qreal m_radius;
    qreal m_symbolSize;
};

// A symbol alone, in a palette colour that follows the appearance.
class SettingsSymbol : public QWidget {
    Q_OBJECT
public:
    SettingsSymbol(const QString& symbol, const ColorPair& color, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    ColorPair m_color;
};

// The page frame: a fixed header with badge, title and description, a hairline, then a scrolling
// column of cards at most 820 wide, centred in a wider page.
class SettingsPageContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderTopPadding = 43;
    static constexpr int kColumnMaxWidth = 820;

    SettingsPageContainer(const QString& title, const QString& subtitle, const QString& symbol,
                          const QColor& tint, QWidget* parent = nullptr);
    void addContent(QWidget* card);
    QWidget* column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_header = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
};

// A titled card holding rows and dividers.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString& title, const std::optional<QString>& subtitle, QWidget* parent = nullptr);
    void addContent(QWidget* widget);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    QVBoxLayout* body() const { return m_body; }
    SettingsLabel* subtitleLabel() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsLabel* m_title = nullptr;
    SettingsLabel* m_subtitle = nullptr;
    QVBoxLayout* m_body = nullptr;
};

// One row: badge, title, a detail of at most two lines, and a control at the trailing end.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 58;
    SettingsRow(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                QWidget* accessory, QWidget* parent = nullptr);
    SettingsBadge* badge() const { return m_badge; }
    SettingsLabel* titleLabel() const { return m_title; }
    SettingsLabel* detailLabel() const { return m_detail; }
    void setDetail(const QString& detail);

private:
    SettingsBadge* m_badge;
    SettingsLabel* m_title;
    SettingsLabel* m_detail;
};

// A 1-pixel line in the primary text colour at 6.5 %, inset at its leading end.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(qreal leading, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_leading;
};

// A small action button, filled (prominent) or tinted.
class SettingsActionButton : public QPushButton {
    Q_OBJECT
public:
    SettingsActionButton(const QString& text, const QString& symbol, const QColor& tint, bool prominent,
                         QWidget* parent = nullptr);
    // Opacity of the tint behind the label.
    static qreal backgroundOpacity(bool prominent, bool pressed);
    // Opacity of the whole button.
    static qreal buttonOpacity(bool enabled) { return enabled ? 1.0 : 0.45; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    bool m_prominent;
};

// An on/off switch.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A segmented picker. Only a click reports a change; setCurrentIndex() never does.
class SettingsSegmentedControl : public QWidget {
    Q_OBJECT
public:
    SettingsSegmentedControl(const QStringList& options, QWidget* parent = nullptr);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QRect segmentRect(int index) const;
    QSize sizeHint() const override { return {276, 26}; }

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList m_options;
    int m_current = 0;
};
