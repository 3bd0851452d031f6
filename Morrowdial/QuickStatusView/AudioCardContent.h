#pragma once

#include "QuickStatus/QuickStatusSnapshot.h"
#include "QuickStatusView/AudioCardModel.h"
#include "SectionView/CardContentView.h"

#include <QSlider>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;
class QuickStatusMonitor;

// A slider that sends wheel turns on to its parents (inside the scrolling popover they scroll
// it instead of changing the hardware) and can mark its centre.
class DraftSlider : public QSlider {
    Q_OBJECT
public:
    explicit DraftSlider(QWidget* parent = nullptr);
    void setCentreMark(bool shown, const QColor& color);

    static constexpr int resolution = 1000;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_centreMark = false;
    QColor m_markColor;
};

// The face of the output menu: device symbol, name shortened in the middle, chevron.
class OutputMenuButton : public QWidget {
    Q_OBJECT
public:
    explicit OutputMenuButton(QWidget* parent = nullptr);
    void setFace(const QString& symbol, const QString& name, qreal fontSize, const QColor& text, const QColor& fill);
    void setMenu(QMenu* menu) { m_menu = menu; }
    QString name() const { return m_name; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void popup();

    QMenu* m_menu = nullptr;
    QString m_symbol;
    QString m_name;
    qreal m_fontSize = 10;
    QColor m_text;
    QColor m_fill;
};

// The content of an audio card: output menu, volume with mute, balance, hardware note and the
// last refused change. Built once; every new monitor state is applied in place, so a drag under
// way keeps its draft.
class AudioCardContent : public CardContentView {
    Q_OBJECT
public:
    AudioCardContent(QuickStatusMonitor& monitor, bool small, QWidget* parent = nullptr);
    // Without a monitor: state arrives through setState(), changes leave through the signals.
    explicit AudioCardContent(bool small, QWidget* parent = nullptr);

    void setCardSize(bool compact, bool small) override;
    void setState(const QuickStatusSnapshot& status, const std::optional<QString>& error, bool isChanging);

    const AudioCardModel& model() const { return m_model; }
    const AudioSliderDrafts& drafts() const { return m_drafts; }
    DraftSlider* volumeSlider() const { return m_volume; }
    DraftSlider* balanceSlider() const { return m_balance; }
    QToolButton* muteButton() const { return m_mute; }
    OutputMenuButton* outputButton() const { return m_outputButton; }
    QMenu* outputMenu() const { return m_menu; }

Q_SIGNALS:
    void volumeCommitted(double volume);
    void balanceCommitted(double balance, quint32 deviceID);
    void muteToggled();
    void outputChosen(quint32 deviceID);
    void cameOnScreen();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void render();
    void applyAppearance();
    void rebuildMenu();
    std::optional<std::uint32_t> currentOutput() const;

    QuickStatusMonitor* m_monitor = nullptr;
    bool m_small = false;
    QuickStatusSnapshot m_status;
    std::optional<QString> m_error;
    bool m_isChanging = false;
    AudioSliderDrafts m_drafts;
    AudioCardModel m_model;

    OutputMenuButton* m_outputButton = nullptr;
    QMenu* m_menu = nullptr;
    QToolButton* m_mute = nullptr;
    DraftSlider* m_volume = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_left = nullptr;
    DraftSlider* m_balance = nullptr;
    QLabel* m_right = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_errorLabel = nullptr;
};
