#pragma once

#include "UI/Appearance.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

// A symbol followed by one line of plain text, in one colour. The text shrinks down to the
// minimum scale and then elides; the symbol keeps the text's base size.
class SymbolTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit SymbolTextLabel(QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setText(const QString& text);
    void setBaseFont(const QFont& font);
    void setMinimumScale(qreal scale);
    void setColor(const QColor& color);
    // A colour that resolves in the appearance drawn in now.
    void setColorPair(const ColorPair& pair);
    void setSymbolColor(const QColor& color); // invalid: the text colour
    void setElideMode(Qt::TextElideMode mode);
    void setSpacing(qreal spacing);

    QString symbol() const { return m_symbol; }
    QString text() const { return m_text; }
    // The rectangle the text is drawn in, in widget coordinates.
    QRectF textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal symbolSide() const;
    QColor color() const;

    QString m_symbol;
    QString m_text;
    QFont m_font;
    qreal m_minimumScale = 1.0;
    QColor m_color = Qt::black;
    std::optional<ColorPair> m_colorPair;
    QColor m_symbolColor;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    qreal m_spacing = 4;
};
