#pragma once

#include "UI/CardSurface.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;
class SettingsLabel;

// A titled card holding rows and dividers.
// Texts are handed over as source strings and looked up here.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    // Room around the card for its shadow: half the gap between cards, so neighbouring cards stay
    // 16 apart. The faint outer edge of the shadow (2.5 % black) is cut there.
    static constexpr int shadowMargin = CardSurface::groupShadowMargin;

    SettingsGroup(const QString& title, const std::optional<QString>& subtitle, QWidget* parent = nullptr);
    void addContent(QWidget* widget);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    QVBoxLayout* body() const { return m_body; }
    // Where the card is drawn; the margin around it is room for its shadow.
    QRect surfaceRect() const { return rect().marginsRemoved(QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin)); }
    SettingsLabel* subtitleLabel() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsLabel* m_title = nullptr;
    SettingsLabel* m_subtitle = nullptr;
    QVBoxLayout* m_body = nullptr;
};
