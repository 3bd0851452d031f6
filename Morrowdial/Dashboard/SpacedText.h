#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QTextLayout;

// Plain text wrapped at word boundaries with a fixed gap between its lines, drawn in the
// palette's window-text colour. QLabel offers no line gap, and the coach card's body wants one.
// Chinese text breaks where a phrase allows (PhraseWrap), not inside a word.
class SpacedText : public QWidget {
    Q_OBJECT
public:
    SpacedText(const QString& text, const QFont& font, qreal lineGap, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    qreal lineGap() const { return m_lineGap; }
    // How many lines the text takes at `width`.
    int lineCount(int width) const;
    // The lines as drawn at `width`, each with the spaces it ends with.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at `width`; returns the height taken.
    qreal layOut(QTextLayout& layout, qreal width) const;

    QString m_text;
    qreal m_lineGap;
};
