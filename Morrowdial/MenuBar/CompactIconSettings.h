#pragma once

#include "Core/MenuBarStyle.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class MonitorStore;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QuickStatusMonitor;
class SegmentedControl;
class UserDefaults;

// The card where the user chooses the tray icon's look. Every control writes its one setting
// when the user changes it, never when the card is built; the tray reads the same settings.
// Changing the style reconfigures the quick-status monitor.
class CompactIconSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewWidth = 62;
    static constexpr int previewHeight = 48;
    static constexpr int symbolColumns = 8;

    CompactIconSettings(MonitorStore& store, QuickStatusMonitor& monitor, QWidget* parent = nullptr,
                        UserDefaults* defaults = nullptr);
    ~CompactIconSettings() override;

    // The preview tile's image for the given appearance, drawn from the live snapshots.
    QImage previewImage(bool dark) const;

    QComboBox* stylePicker() const { return m_style; }
    QWidget* preview(bool dark) const { return dark ? m_darkPreview : m_lightPreview; }
    QLabel* previewDescription() const { return m_description; }
    QWidget* sizeRow() const { return m_sizeRow; }
    QCheckBox* colorToggle() const { return m_colored; }
    QSlider* sizeSlider() const { return m_size; }
    QLabel* sizeValue() const { return m_sizeValue; }
    QLabel* batteryNote() const { return m_batteryNote; }
    QWidget* volumeRow() const { return m_volumeRow; }
    // "点阵" (dots) and "弧线" (arc), in that order.
    SegmentedControl* volumeStylePicker() const { return m_volumeStyle; }
    QSlider* strokeSlider() const { return m_stroke; }
    // The ring width as the icon draws it, beside its slider.
    QLabel* strokeValue() const { return m_strokeValue; }
    QCheckBox* audioSymbolToggle() const { return m_audioSymbol; }
    QLabel* chargingNote() const { return m_chargingNote; }
    QWidget* symbolGrid() const { return m_symbolGrid; }
    // One per available symbol, in list order; the name is each button's objectName.
    const QList<QAbstractButton*>& symbolCells() const { return m_cells; }
    QPushButton* componentsButton() const { return m_components; }
    // Where the card is drawn: the settings groups' surface, with the same room around it for
    // their shadow, so that the panel lines up with the groups beside it.
    QRect surfaceRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void onSettingChanged(const QString& key);
    void configureMonitor();
    void applyAppearance();

    MonitorStore& m_store;
    QuickStatusMonitor& m_monitor;
    UserDefaults& m_defaults;
    QComboBox* m_style = nullptr;
    QWidget* m_previewRow = nullptr;
    QWidget* m_lightPreview = nullptr;
    QWidget* m_darkPreview = nullptr;
    QLabel* m_previewTitle = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_sizeRow = nullptr;
    QCheckBox* m_colored = nullptr;
    QSlider* m_size = nullptr;
    QLabel* m_sizeValue = nullptr;
    QLabel* m_batteryNote = nullptr;
    QWidget* m_volumeRow = nullptr;
    SegmentedControl* m_volumeStyle = nullptr;
    QSlider* m_stroke = nullptr;
    QLabel* m_strokeValue = nullptr;
    QCheckBox* m_audioSymbol = nullptr;
    QLabel* m_chargingNote = nullptr;
    QWidget* m_symbolGrid = nullptr;
    QList<QAbstractButton*> m_cells;
    QPushButton* m_components = nullptr;
};
