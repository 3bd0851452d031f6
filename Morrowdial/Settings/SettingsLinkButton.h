#pragma once

#include <QAbstractButton>
#include <QUrl>

// The web link at the end of a settings row: its text underlined in the link colour of the
// appearance, opening its https address in the desktop's browser. A button rather than a
// rich-text label, so that Tab reaches it, Space or Enter opens it and the kit's focus ring marks
// it; a click opens it without taking the focus.
class SettingsLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsLinkButton(const QString& text, const QUrl& url, QWidget* parent = nullptr);

    QUrl url() const { return m_url; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QUrl m_url;
};
