#include "ScreenTimeMonitor/Page/ScreenTimeSheetWidgets.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "UI/CardSurface.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

Appearance current()
{
    return AppearanceManager::shared().current();
}

CardSurfaceStyle cardStyle()
{
    CardSurfaceStyle style;
    style.radius = 20;
    style.fill = OnePalette::card().resolve(current());
    style.border = Qt::transparent;
    style.borderWidth = 0;
    style.shadow = QColor(0, 0, 0, int(std::lround(0.025 * 255)));
    style.shadowBlur = 14;
    style.shadowOffsetY = 5;
    return style;
}

} // namespace

ScreenTimeSymbol::ScreenTimeSymbol(const QString& name, int size, const ColorPair& tint, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_tint(tint)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

void ScreenTimeSymbol::setSymbol(const QString& name, const ColorPair& tint)
{
    if (m_name == name && m_tint.light == tint.light && m_tint.dark == tint.dark)
        return;
    m_name = name;
    m_tint = tint;
    update();
}

void ScreenTimeSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, QRectF(rect()), m_name, m_tint.resolve(current()));
}

ScreenTimeIconStack::ScreenTimeIconStack(int size, int overlap, QWidget* parent)
    : QWidget(parent), m_size(size), m_overlap(overlap)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScreenTimeIconStack::setApps(const QList<ActivityApp>& apps)
{
    if (m_apps == apps)
        return;
    const bool resized = m_apps.size() != apps.size();
    m_apps = apps;
    if (resized)
        updateGeometry();
    update();
}

QSize ScreenTimeIconStack::sizeHint() const
{
    const int n = int(m_apps.size());
    return QSize(n == 0 ? 0 : m_size + (n - 1) * (m_size - m_overlap), m_size);
}

void ScreenTimeIconStack::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Later icons sit under earlier ones, so the first application stays whole.
    for (int i = int(m_apps.size()) - 1; i >= 0; --i)
        painter.drawPixmap(QPoint(i * (m_size - m_overlap), 0),
                           ScreenTimePageText::appIcon(m_apps[i], m_size, devicePixelRatioF()));
}

ScreenTimeDivider::ScreenTimeDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

void ScreenTimeDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = OnePalette::text().resolve(current());
    // A separator line (about 12 % of the text colour) at 0.4 opacity.
    color.setAlphaF(0.12f * 0.4f);
    painter.fillRect(rect(), color);
}

ScreenTimePicker::ScreenTimePicker(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void ScreenTimePicker::setOptions(const QList<Option>& options, int index)
{
    if (m_open) {
        m_pending = std::make_pair(options, index);
        return;
    }
    m_pending.reset();
    apply(options, index);
}

QList<ScreenTimePicker::Option> ScreenTimePicker::options() const
{
    QList<Option> options;
    for (int i = 0; i < count(); ++i)
        options.append({itemText(i), itemData(i)});
    return options;
}

void ScreenTimePicker::showPopup()
{
    m_open = true;
    QComboBox::showPopup();
}

void ScreenTimePicker::hidePopup()
{
    QComboBox::hidePopup();
    m_open = false;
    // The combo box reports the chosen row after hiding the list: refill only after that.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_pending || m_open)
                return;
            const auto [options, index] = *m_pending;
            m_pending.reset();
            apply(options, index);
        },
        Qt::QueuedConnection);
}

void ScreenTimePicker::apply(const QList<Option>& options, int index)
{
    if (options != this->options()) {
        const QSignalBlocker blocker(this);
        clear();
        for (const Option& option : options)
            addItem(option.text, option.value);
        ++m_refills;
    }
    if (currentIndex() != index) {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
}

ScreenTimeFirstFitLayout::ScreenTimeFirstFitLayout(int rowSpacing, int columnSpacing, QWidget* parent)
    : QLayout(parent), m_rowSpacing(rowSpacing), m_columnSpacing(columnSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ScreenTimeFirstFitLayout::~ScreenTimeFirstFitLayout()
{
    qDeleteAll(m_items);
}

void ScreenTimeFirstFitLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ScreenTimeFirstFitLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* ScreenTimeFirstFitLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QLayoutItem*> ScreenTimeFirstFitLayout::visibleItems() const
{
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            items.append(item);
    return items;
}

int ScreenTimeFirstFitLayout::rowWidth() const
{
    const QList<QLayoutItem*> items = visibleItems();
    int width = 0;
    for (QLayoutItem* item : items)
        width += item->sizeHint().width();
    return width + std::max<int>(0, int(items.size()) - 1) * m_columnSpacing;
}

bool ScreenTimeFirstFitLayout::fitsInRow(int width) const
{
    return rowWidth() <= width;
}

QSize ScreenTimeFirstFitLayout::sizeHint() const
{
    int height = 0;
    for (QLayoutItem* item : visibleItems())
        height = std::max(height, item->sizeHint().height());
    return QSize(rowWidth(), height);
}

QSize ScreenTimeFirstFitLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem* item : visibleItems())
        width = std::max(width, item->minimumSize().width());
    return QSize(width, heightForWidth(width));
}

int ScreenTimeFirstFitLayout::heightForWidth(int width) const
{
    const QList<QLayoutItem*> items = visibleItems();
    if (fitsInRow(width))
        return sizeHint().height();
    int height = 0;
    for (QLayoutItem* item : items)
        height += item->sizeHint().height();
    return height + std::max<int>(0, int(items.size()) - 1) * m_rowSpacing;
}

void ScreenTimeFirstFitLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem*> items = visibleItems();
    if (fitsInRow(rect.width())) {
        const int height = sizeHint().height();
        int x = rect.x();
        for (QLayoutItem* item : items) {
            const QSize size = item->sizeHint();
            item->setGeometry(QRect(x, rect.y() + (height - size.height()) / 2, size.width(), size.height()));
            x += size.width() + m_columnSpacing;
        }
        return;
    }
    int y = rect.y();
    for (QLayoutItem* item : items) {
        const QSize size = item->sizeHint();
        item->setGeometry(QRect(rect.x(), y, std::min(size.width(), rect.width()), size.height()));
        y += size.height() + m_rowSpacing;
    }
}

ScreenTimeCardFrame::ScreenTimeCardFrame(QWidget* parent) : QWidget(parent)
{
    // Lined up with the page's other cards: full width, shadow room below the fill only.
    setContentsMargins(18, 18, 18, 18 + shadowMargin());
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

int ScreenTimeCardFrame::shadowMargin()
{
    return int(std::ceil(CardSurface::shadowMargin(cardStyle())));
}

QRectF ScreenTimeCardFrame::fillRect() const
{
    return QRectF(rect()).adjusted(0, 0, 0, -shadowMargin());
}

void ScreenTimeCardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CardSurface::paint(painter, fillRect(), cardStyle());
}

ScreenTimeSheet::ScreenTimeSheet(const QString& emptyKey, int rowSpacing, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFonts::sans(12));
    setFixedWidth(640);
    paintCanvas();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &ScreenTimeSheet::paintCanvas);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(14);

    auto* header = new QHBoxLayout;
    m_titles = new QVBoxLayout;
    m_titles->setSpacing(4);
    m_title = new PaletteLabel(QString(), UiFonts::sans(18, QFont::DemiBold), OnePalette::text(), this);
    m_titles->addWidget(m_title);
    header->addLayout(m_titles, 1);
    m_done = new QPushButton(L10n::string(QStringLiteral("完成")), this);
    m_done->setDefault(true);
    header->addWidget(m_done);
    m_column->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(L10n::string(QStringLiteral("搜索应用")));
    m_column->addWidget(m_search);

    m_scroll = new QScrollArea(this);
    m_scroll->setFixedHeight(340);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(rowSpacing);
    m_empty = new PaletteLabel(QString(), UiFonts::sans(12), OnePalette::muted(), list);
    m_empty->setText(L10n::string(emptyKey));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 30, 0, 30);
    m_list->addWidget(m_empty);
    m_list->addStretch(1);
    m_scroll->setWidget(list);
    m_column->addWidget(m_scroll);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before any sheet's own handler, so that handler already sees the sheet closing.
    connect(this, &QDialog::finished, this, [this] { m_closing = true; });
}

void ScreenTimeSheet::paintCanvas()
{
    applyScreenTimeControlColors(this, OnePalette::canvas());
    setAutoFillBackground(true);
}

bool ScreenTimeSheet::emptyTextShown() const
{
    return !m_empty->isHidden();
}

QWidget* ScreenTimeSheet::listWidget() const
{
    return m_scroll->widget();
}

void ScreenTimeSheet::appendToList(QWidget* row)
{
    // Before the closing stretch.
    m_list->insertWidget(m_list->count() - 1, row);
}

void ScreenTimeSheet::setEmptyTextShown(bool shown)
{
    m_empty->setVisible(shown);
}

void ScreenTimeSheet::scrollToTop()
{
    m_scroll->verticalScrollBar()->setValue(0);
}

void ScreenTimeSheet::showSearch(const QString& text)
{
    if (m_search->text() != text)
        m_search->setText(text);
}

void ScreenTimeSheet::dismiss()
{
    if (!m_closing)
        reject();
}

void ScreenTimeSheet::dismissSoon()
{
    QTimer::singleShot(0, this, &QDialog::reject);
}

void applyScreenTimeControlColors(QWidget* widget, const ColorPair& window)
{
    const Appearance appearance = current();
    const QColor text = OnePalette::text().resolve(appearance);
    const QColor muted = OnePalette::muted().resolve(appearance);
    const QColor card = OnePalette::card().resolve(appearance);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, window.resolve(appearance));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, card);
    palette.setColor(QPalette::AlternateBase, card);
    palette.setColor(QPalette::Button, card);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    palette.setColor(QPalette::Disabled, QPalette::Text, muted);
    widget->setPalette(palette);
}
