#pragma once

#include "ScreenTimeMonitor/Page/ScreenTimeCardFrame.h"
#include "UI/Appearance.h"
#include "UI/CardSurface.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

// The card every section of the screen-time page sits on: the page's card frame with its items
// in a column, 14 between them, text in 12.
class ScreenTimePageCard : public ScreenTimeCardFrame {
    Q_OBJECT
public:
    explicit ScreenTimePageCard(QWidget* parent = nullptr);
    QVBoxLayout* body() const { return m_body; }
    // The surface in the current appearance; the page's other card frames draw the same.
    static CardSurfaceStyle surfaceStyle();
    // The room the shadow takes around the surface, inside the card: place the card with it
    // (ShadowBleed) so the surface lines up with its neighbours.
    static QMargins shadowBleed();

private:
    QVBoxLayout* m_body = nullptr;
};

// Small styling helpers of the page's sections.
namespace ScreenTimePageStyle {

// Calls `apply` with the pair resolved now and again whenever the appearance changes, for as
// long as `owner` lives.
void follow(QWidget* owner, const ColorPair& pair, const std::function<void(const QColor&)>& apply);
// Sets the label's text colour, following the appearance.
void tint(QLabel* label, const ColorPair& pair);
void tint(QLabel* label, const QColor& color);

// A plain-text label in the sans face.
QLabel* label(const QString& text, qreal pixelSize, QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);

// Replaces a label's text only when it differs, so an unchanged second does not relayout.
void setText(QLabel* label, const QString& text);

} // namespace ScreenTimePageStyle
