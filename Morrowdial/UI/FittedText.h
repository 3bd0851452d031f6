#pragma once

#include "UI/Appearance.h"

#include <QFont>
#include <QLabel>
#include <QString>

#include <optional>

// Text that shrinks down to a minimum scale to fit its width, then elides. Outside data (device
// names, session identifiers, addresses) passes through here as plain text, never rich text.
struct FittedText {
    QFont font;
    QString text;

    // The font scaled to fit `width` (not below minimumScale) and the text elided in that font.
    static FittedText fit(const QString& text, const QFont& font, qreal width, qreal minimumScale,
                          Qt::TextElideMode mode = Qt::ElideRight);
};

// A one-line label that applies FittedText on every resize.
class FittedLabel : public QWidget {
    Q_OBJECT
public:
    explicit FittedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setBaseFont(const QFont& font);
    void setMinimumScale(qreal scale);
    void setColor(const QColor& color);
    // A colour resolved in the current appearance each time the label is drawn.
    void setColorPair(const ColorPair& pair);
    void setAlignment(Qt::Alignment alignment);
    void setElideMode(Qt::TextElideMode mode);

    // What is drawn at the current width.
    FittedText fitted() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    qreal m_minimumScale = 1.0;
    QColor m_color;
    std::optional<ColorPair> m_colorPair;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode m_elide = Qt::ElideRight;
};
