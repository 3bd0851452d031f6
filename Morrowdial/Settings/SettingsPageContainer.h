#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The page frame: a fixed header with badge, title and description, a hairline, then a scrolling
// column of cards at most 820 wide, centred in a wider page.
// Texts are handed over as source strings and looked up here.
class SettingsPageContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderTopPadding = 43;
    static constexpr int kColumnMaxWidth = 820;

    SettingsPageContainer(const QString& title, const QString& subtitle, const QString& symbol,
                          const QColor& tint, QWidget* parent = nullptr);
    void addContent(QWidget* card);
    QWidget* column() const { return m_column; }
    QLabel* descriptionLabel() const { return m_description; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void balanceDescription();
    void settleColumn();

    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerLayout = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_description = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
};
