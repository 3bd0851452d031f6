#pragma once

#include <QMargins>
#include <QScrollArea>
#include <QString>

class QLabel;

// The frame of every dashboard page: a vertical scroll view whose column starts with the page's
// title and subtitle (Chinese source texts, looked up when the frame is built) and continues
// with the page's content. The column, side padding included, is never wider than 1040. The
// frame draws no background of its own: the window's canvas shows through.
//
// The content widget reaches contentBleed() beyond the column's content area, into its padding,
// and keeps that much as its own contents margins: its layout lines up with the title while the
// cards in it have room for their shadows (ShadowBleed).
class DashboardScrollPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 1040;
    // The room above the title. A title bar of the window manager's sits above the page here, not
    // the toolbar a page would start under elsewhere: the title gets the room the settings pages
    // give their headers, rather than 4 pixels under the window's edge.
    static constexpr int headerTopPadding = 40;
    static QMargins contentBleed();

    // Takes ownership of `content`, which may be null for a page with a header only.
    DashboardScrollPage(const QString& title, const QString& subtitle, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QWidget* column() const { return m_column; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

private:
    void applyColors();

    QWidget* m_column = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};
