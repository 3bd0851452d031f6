#include "MenuBar/CompactIconSettings.h"

#include "Core/CompactIconOptions.h"
#include "Core/DashboardLayoutStorage.h"
#include "Core/L10n.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MenuBar/CompactStatusRenderer.h"
#include "UI/AppNavigation.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "UI/Appearance.h"
#include "UI/BalancedWrap.h"
#include "UI/CardSurface.h"
#include "UI/ButtonStyles.h"
#include "UI/ControlText.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/SegmentedControl.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

Appearance appearance()
{
    return AppearanceManager::shared().current();
}

// Muted notes carry a property so that the appearance can recolour them.
QLabel* makeLabel(const QString& key, qreal pixelSize, QFont::Weight weight, bool muted, QWidget* parent)
{
    const QString text = L10n::string(key);
    auto* label = new QLabel(text, parent);
    label->setFont(UiFonts::sans(pixelSize, weight));
    label->setWordWrap(muted);
    // A note of several lines ends on no lone word ("white.").
    if (muted)
        BalancedWrap::apply(label);
    label->setProperty("morrowdialMuted", muted);
    return label;
}

// A preview tile: the icon centred on a light or dark grey rounded tile.
class PreviewTile : public QWidget {
public:
    PreviewTile(const CompactIconSettings& panel, bool dark, QWidget* parent)
        : QWidget(parent)
        , m_panel(panel)
        , m_dark(dark)
    {
        setFixedSize(CompactIconSettings::previewWidth, CompactIconSettings::previewHeight);
        setAccessibleName(L10n::string(dark ? QStringLiteral("深色预览") : QStringLiteral("浅色预览")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 10, 10);
        const qreal level = m_dark ? 0.12 : 0.93;
        painter.fillPath(tile, QColor::fromRgbF(float(level), float(level), float(level)));
        const QImage image = m_panel.previewImage(m_dark);
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image);
    }

private:
    const CompactIconSettings& m_panel;
    bool m_dark;
};

// A symbol of the simple style: tinted blue on a light blue tile while chosen.
class SymbolCell : public QAbstractButton {
public:
    SymbolCell(const QString& name, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(name);
        setCheckable(true);
        setToolTip(name);
        setAccessibleName(name);
        setMinimumWidth(10);
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override { return {34, 34}; }

protected:
    // The mark follows the stored symbol only: clicking the chosen cell again keeps it chosen.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 8, 8);
        const QColor text = OnePalette::text().resolve(appearance());
        QColor fill = isChecked() ? OnePalette::blue() : text;
        fill.setAlphaF(isChecked() ? 0.12f : 0.035f);
        painter.fillPath(tile, fill);
        const QRectF symbol(QPointF(width() / 2.0 - 8, height() / 2.0 - 8), QSizeF(16, 16));
        SymbolIcon::paint(painter, symbol, objectName(), isChecked() ? OnePalette::blue() : text);
    }
};

constexpr int strokeSteps = 5; // the ring-width slider counts fifths

} // namespace

CompactIconSettings::CompactIconSettings(MonitorStore& store, QuickStatusMonitor& monitor, QWidget* parent,
                                         UserDefaults* defaults)
    : QWidget(parent)
    , m_store(store)
    , m_monitor(monitor)
    , m_defaults(defaults ? *defaults : UserDefaults::standard())
{
    setObjectName(QStringLiteral("CompactIconSettings"));
    auto* column = new QVBoxLayout(this);
    const int padding = 16 + CardSurface::groupShadowMargin;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);

    // Style row.
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(makeLabel(QStringLiteral("菜单栏样式"), 12, QFont::DemiBold, false, this));
    styleRow->addStretch(1);
    m_style = new QComboBox(this);
    m_style->setFixedWidth(160);
    m_style->setAccessibleName(L10n::string(QStringLiteral("菜单栏样式")));
    for (MenuBarStyle style : MenuBarStyles::allCases)
        m_style->addItem(MenuBarStyles::title(style), MenuBarStyles::rawValue(style));
    connect(m_style, &QComboBox::activated, this, [this](int index) {
        m_defaults.setString(SettingsKeys::menuBarStyle, m_style->itemData(index).toString());
    });
    styleRow->addWidget(m_style);
    column->addLayout(styleRow);

    // Preview row.
    m_previewRow = new QWidget(this);
    auto* previewLayout = new QHBoxLayout(m_previewRow);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(12);
    m_lightPreview = new PreviewTile(*this, false, m_previewRow);
    m_darkPreview = new PreviewTile(*this, true, m_previewRow);
    previewLayout->addWidget(m_lightPreview);
    previewLayout->addWidget(m_darkPreview);
    auto* previewText = new QVBoxLayout;
    previewText->setSpacing(4);
    m_previewTitle = makeLabel(QStringLiteral("实时预览"), 11, QFont::DemiBold, false, m_previewRow);
    m_description = makeLabel(QString(), 10, QFont::Normal, true, m_previewRow);
    previewText->addWidget(m_previewTitle);
    previewText->addWidget(m_description);
    previewLayout->addLayout(previewText, 1);
    column->addWidget(m_previewRow);

    // Size row.
    m_sizeRow = new QWidget(this);
    auto* sizeLayout = new QHBoxLayout(m_sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    m_colored = new QCheckBox(ControlText::literal(L10n::string(QStringLiteral("电量颜色"))), m_sizeRow);
    m_colored->setFont(UiFonts::sans(11));
    connect(m_colored, &QCheckBox::toggled, this, [this](bool on) { m_defaults.setBool(SettingsKeys::compactIconColor, on); });
    sizeLayout->addWidget(m_colored);
    sizeLayout->addStretch(1);
    sizeLayout->addWidget(makeLabel(QStringLiteral("图标尺寸"), 11, QFont::Normal, false, m_sizeRow));
    m_size = new QSlider(Qt::Horizontal, m_sizeRow);
    m_size->setRange(int(CompactIconOptions::minimumSize), int(CompactIconOptions::maximumSize));
    m_size->setSingleStep(1);
    m_size->setPageStep(1);
    m_size->setFixedWidth(105);
    connect(m_size, &QSlider::valueChanged, this, [this](int value) { m_defaults.setDouble(SettingsKeys::compactIconSize, value); });
    sizeLayout->addWidget(m_size);
    m_sizeValue = new QLabel(m_sizeRow);
    m_sizeValue->setFont(UiFonts::figures(11));
    m_sizeValue->setFixedWidth(20);
    sizeLayout->addWidget(m_sizeValue);
    column->addWidget(m_sizeRow);

    m_batteryNote = makeLabel(QStringLiteral("电量高于 20% 为绿色，11%–20% 为黄色，10% 及以下为红色；其他部分跟随系统黑白色。"),
                              10, QFont::Normal, true, this);
    column->addWidget(m_batteryNote);

    // Volume row (systemTrio).
    m_volumeRow = new QWidget(this);
    auto* volumeLayout = new QHBoxLayout(m_volumeRow);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->addWidget(makeLabel(QStringLiteral("音量样式"), 11, QFont::Normal, false, m_volumeRow));
    m_volumeStyle = new SegmentedControl({L10n::string(QStringLiteral("点阵")), L10n::string(QStringLiteral("弧线"))}, m_volumeRow);
    m_volumeStyle->setFixedWidth(130);
    m_volumeStyle->setAccessibleName(L10n::string(QStringLiteral("音量样式")));
    connect(m_volumeStyle, &SegmentedControl::activated, this,
            [this](int index) { m_defaults.setBool(SettingsKeys::compactIconArc, index == 1); });
    volumeLayout->addWidget(m_volumeStyle);
    volumeLayout->addStretch(1);
    volumeLayout->addWidget(makeLabel(QStringLiteral("环线粗细"), 11, QFont::Normal, false, m_volumeRow));
    m_stroke = new QSlider(Qt::Horizontal, m_volumeRow);
    m_stroke->setRange(int(std::lround(CompactIconOptions::minimumLineWidth * strokeSteps)),
                       int(std::lround(CompactIconOptions::maximumLineWidth * strokeSteps)));
    m_stroke->setSingleStep(1);
    m_stroke->setPageStep(1);
    m_stroke->setFixedWidth(95);
    connect(m_stroke, &QSlider::valueChanged, this,
            [this](int value) { m_defaults.setDouble(SettingsKeys::compactIconStroke, value / double(strokeSteps)); });
    volumeLayout->addWidget(m_stroke);
    m_strokeValue = new QLabel(m_volumeRow);
    m_strokeValue->setFont(UiFonts::figures(11));
    m_strokeValue->setFixedWidth(24);
    volumeLayout->addWidget(m_strokeValue);
    column->addWidget(m_volumeRow);

    m_audioSymbol = new QCheckBox(ControlText::literal(L10n::string(QStringLiteral("蓝牙音频连接时显示设备图标"))), this);
    m_audioSymbol->setFont(UiFonts::sans(11));
    connect(m_audioSymbol, &QCheckBox::toggled, this, [this](bool on) { m_defaults.setBool(SettingsKeys::compactAudioSymbol, on); });
    column->addWidget(m_audioSymbol);
    m_chargingNote = makeLabel(QStringLiteral("充电时显示闪电，接通电源时显示插头；网络断开时优先显示网络状态。"), 10,
                               QFont::Normal, true, this);
    column->addWidget(m_chargingNote);

    // Symbol grid (symbol style); names without artwork take no slot.
    m_symbolGrid = new QWidget(this);
    auto* grid = new QGridLayout(m_symbolGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    for (const QString& name : CompactIconOptions::symbols()) {
        if (!SymbolIcon::exists(name))
            continue;
        auto* cell = new SymbolCell(name, m_symbolGrid);
        const int index = int(m_cells.size());
        grid->addWidget(cell, index / symbolColumns, index % symbolColumns);
        connect(cell, &QAbstractButton::clicked, this, [this, name] { m_defaults.setString(SettingsKeys::compactIconSymbol, name); });
        m_cells.append(cell);
    }
    for (int c = 0; c < symbolColumns; ++c)
        grid->setColumnStretch(c, 1);
    column->addWidget(m_symbolGrid);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    column->addWidget(divider);

    m_components = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("管理 Wi-Fi、声音与电量组件"))), this);
    m_components->setFlat(true);
    m_components->setCursor(Qt::PointingHandCursor);
    m_components->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("square.grid.2x2"), OnePalette::blue(), 14, 2.0)));
    ButtonStyles::link(m_components);
    connect(m_components, &QPushButton::clicked, this,
            [] { AppNavigation::shared().openSettingsPage(QStringLiteral("components")); });
    column->addWidget(m_components, 0, Qt::AlignLeft);
    column->addWidget(makeLabel(QStringLiteral("Wi-Fi、声音与电量分别设置显示位置、顺序和尺寸。"), 10, QFont::Normal, true, this));

    // Reached by Tab, each control shows the kit's focus ring like the settings page around it.
    for (QWidget* control : {static_cast<QWidget*>(m_style), static_cast<QWidget*>(m_colored), static_cast<QWidget*>(m_size),
                             static_cast<QWidget*>(m_stroke), static_cast<QWidget*>(m_audioSymbol),
                             static_cast<QWidget*>(m_components)})
        KeyboardFocus::addRing(control, 6);
    for (QAbstractButton* cell : m_cells)
        KeyboardFocus::addRing(cell, 8);

    connect(&m_defaults, &UserDefaults::changed, this, &CompactIconSettings::onSettingChanged);
    auto repaintPreviews = [this] {
        m_lightPreview->update();
        m_darkPreview->update();
    };
    connect(&m_store, &MonitorStore::systemChanged, this, repaintPreviews);
    connect(&m_monitor, &QuickStatusMonitor::snapshotChanged, this, repaintPreviews);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &CompactIconSettings::applyAppearance);
    applyAppearance();
    sync();
}

void CompactIconSettings::applyAppearance()
{
    const Appearance current = appearance();
    QPalette base = palette();
    const QColor text = OnePalette::text().resolve(current);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        base.setColor(role, text);
    // Buttons and pickers sit on the canvas colour so that their text stays readable when dark.
    const QColor canvas = OnePalette::canvas().resolve(current);
    for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window})
        base.setColor(role, canvas);
    setPalette(base);
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->property("morrowdialMuted").toBool())
            continue;
        QPalette muted = label->palette();
        muted.setColor(QPalette::WindowText, OnePalette::muted().resolve(current));
        label->setPalette(muted);
    }
    update();
}

CompactIconSettings::~CompactIconSettings() = default;

QImage CompactIconSettings::previewImage(bool dark) const
{
    // The options exactly as stored: the renderer bounds size and width itself.
    return CompactStatusRenderer::image(MenuBarStyles::stored(&m_defaults), m_store.system(), m_monitor.snapshot(),
                                        CompactIconOptions::stored(&m_defaults), dark, false, devicePixelRatioF());
}

void CompactIconSettings::onSettingChanged(const QString& key)
{
    if (key == SettingsKeys::menuBarStyle)
        configureMonitor();
    if (key == SettingsKeys::menuBarStyle || key.startsWith(QStringLiteral("settings.menuBar.")))
        sync();
}

void CompactIconSettings::configureMonitor()
{
    m_monitor.configure(m_defaults.string(SettingsKeys::menuBarStyle),
                        DashboardLayoutStorage::hasConnectionOrAudioCards(m_defaults));
}

void CompactIconSettings::sync()
{
    const MenuBarStyle style = MenuBarStyles::stored(&m_defaults);
    const CompactIconOptions options = CompactIconOptions::stored(&m_defaults);
    // Setting controls from the store must not write anything back.
    const QSignalBlocker blockStyle(m_style), blockColored(m_colored), blockSize(m_size), blockStroke(m_stroke),
        blockAudio(m_audioSymbol);

    m_style->setCurrentIndex(m_style->findData(MenuBarStyles::rawValue(style)));
    const bool metrics = style == MenuBarStyle::metrics;
    const bool symbol = style == MenuBarStyle::symbol;
    const bool trio = style == MenuBarStyle::systemTrio;
    m_previewRow->setVisible(!metrics);
    m_sizeRow->setVisible(!metrics);
    m_colored->setVisible(!symbol);
    m_batteryNote->setVisible(!metrics && !symbol);
    m_volumeRow->setVisible(trio);
    m_audioSymbol->setVisible(trio);
    m_chargingNote->setVisible(trio);
    m_symbolGrid->setVisible(symbol);

    m_description->setText(L10n::string(trio ? QStringLiteral("外环电量 · 中间网络 · 底部音量")
                                        : style == MenuBarStyle::resourceTrio ? QStringLiteral("由外到内：电量、内存、CPU")
                                                                              : QStringLiteral("选择你喜欢的菜单栏图标")));
    m_colored->setChecked(options.colored);
    const double size = CompactIconOptions::bounded(options.size, SettingsKeys::defaultCompactIconSize,
                                                    CompactIconOptions::minimumSize, CompactIconOptions::maximumSize);
    m_size->setValue(int(size));
    m_sizeValue->setText(QString::number(int(size)));
    m_volumeStyle->setCurrentIndex(options.volumeArc ? 1 : 0);
    const double stroke = CompactIconOptions::bounded(options.lineWidth, SettingsKeys::defaultCompactIconStroke,
                                                      CompactIconOptions::minimumLineWidth, CompactIconOptions::maximumLineWidth);
    m_stroke->setValue(int(std::lround(stroke * strokeSteps)));
    m_strokeValue->setText(QString::number(stroke, 'f', 1));
    m_audioSymbol->setChecked(options.audioSymbol);
    for (QAbstractButton* cell : m_cells)
        cell->setChecked(cell->objectName() == options.symbol);
    m_lightPreview->update();
    m_darkPreview->update();
}

QRect CompactIconSettings::surfaceRect() const
{
    const int m = CardSurface::groupShadowMargin;
    return rect().marginsRemoved(QMargins(m, m, m, m));
}

void CompactIconSettings::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CardSurface::paint(painter, QRectF(surfaceRect()), CardSurface::groupStyle(appearance()));
}
