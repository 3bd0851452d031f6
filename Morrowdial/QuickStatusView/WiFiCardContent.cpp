#include "QuickStatusView/WiFiCardContent.h"

#include "Core/L10n.h"
#include "Core/UserDefaults.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "QuickStatusView/QuickStatusOnScreen.h"
#include "UI/Appearance.h"
#include "UI/FittedText.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/SymbolTextLabel.h"
#include "UI/UiFonts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

WiFiCardContent::WiFiCardContent(QuickStatusMonitor& monitor, bool small, QWidget* parent)
    : WiFiCardContent(small, parent)
{
    m_monitor = &monitor;
    connect(&monitor, &QuickStatusMonitor::snapshotChanged, this, [this] { setQuickStatus(m_monitor->snapshot()); });
    m_status = monitor.snapshot();
    render();
}

WiFiCardContent::WiFiCardContent(bool small, QWidget* parent)
    : CardContentView(parent)
    , m_small(small)
    , m_upload(L10n::string(QStringLiteral("正在采样")))
    , m_download(m_upload)
{
    m_copiedReset.setSingleShot(true);
    m_copiedReset.setInterval(copiedResetMilliseconds);
    connect(&m_copiedReset, &QTimer::timeout, this, [this] {
        m_copiedIP.reset();
        render();
    });
    build();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &WiFiCardContent::applyAppearance);
    applyAppearance();
    render();
}

void WiFiCardContent::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    m_connection = new SymbolTextLabel(this);
    m_connection->setMinimumScale(0.8);
    column->addWidget(m_connection);

    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(4);
    m_address = new FittedLabel(this);
    m_address->setBaseFont(UiFonts::mono(10));
    m_address->setMinimumScale(0.8);
    m_address->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_copy = new QToolButton(this);
    m_copy->setAutoRaise(true);
    m_copy->setFixedSize(18, 18);
    m_copy->setIconSize(QSize(10, 10));
    m_copy->setCursor(Qt::ArrowCursor);
    m_copy->setAccessibleName(L10n::string(QStringLiteral("复制 IP 地址")));
    m_copy->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    KeyboardFocus::addRing(m_copy, 5);
    connect(m_copy, &QToolButton::clicked, this, &WiFiCardContent::copyAddress);
    addressRow->addWidget(m_address);
    addressRow->addWidget(m_copy);
    addressRow->addStretch(1);
    column->addLayout(addressRow);

    auto* trafficRow = new QHBoxLayout;
    trafficRow->setSpacing(10);
    const auto traffic = [this](const QString& symbol, const QString& key) {
        auto* label = new SymbolTextLabel(this);
        label->setSymbol(symbol);
        label->setBaseFont(UiFonts::mono(10));
        label->setMinimumScale(0.75);
        label->setToolTip(L10n::string(key));
        return label;
    };
    m_uploadLabel = traffic(QStringLiteral("arrow.up"), QStringLiteral("上传"));
    m_downloadLabel = traffic(QStringLiteral("arrow.down"), QStringLiteral("下载"));
    trafficRow->addWidget(m_uploadLabel, 1);
    trafficRow->addStretch(0);
    trafficRow->addWidget(m_downloadLabel, 1);
    column->addLayout(trafficRow);

    m_signalRow = new QWidget(this);
    auto* signalRow = new QHBoxLayout(m_signalRow);
    signalRow->setContentsMargins(0, 0, 0, 0);
    m_signal = new QLabel(m_signalRow);
    m_rate = new QLabel(m_signalRow);
    for (QLabel* label : {m_signal, m_rate}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(UiFonts::sans(10));
    }
    signalRow->addWidget(m_signal);
    signalRow->addStretch(1);
    signalRow->addWidget(m_rate);
    column->addWidget(m_signalRow);
    column->addStretch(1);
}

void WiFiCardContent::setCardSize(bool, bool small)
{
    if (small == m_small)
        return;
    m_small = small;
    render();
}

void WiFiCardContent::showSystem(const SystemSnapshot& system)
{
    setNetwork(system.networkIP, system.uploadSpeed, system.downloadSpeed);
}

void WiFiCardContent::setQuickStatus(const QuickStatusSnapshot& status)
{
    m_status = status;
    render();
}

void WiFiCardContent::setNetwork(const QString& networkIP, const QString& uploadSpeed, const QString& downloadSpeed)
{
    m_networkIP = networkIP;
    m_upload = uploadSpeed;
    m_download = downloadSpeed;
    render();
}

void WiFiCardContent::copyAddress()
{
    const QString address = m_networkIP;
    if (!WiFiCardModel::isCopyableAddress(address))
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(address);
    // The clipboard reports no result; reading it back tells whether the write took.
    if (clipboard->text() != address)
        return;
    if (m_copiedIP == address)
        return; // the running period is not restarted
    m_copiedIP = address;
    m_copiedReset.start();
    render();
}

void WiFiCardContent::render()
{
    m_model = WiFiCardModel::make(m_status, m_networkIP, m_upload, m_download, m_small, m_copiedIP);
    m_connection->setSymbol(m_model.connectionSymbol);
    m_connection->setText(m_model.connectionTitle);
    m_connection->setBaseFont(UiFonts::sans(m_model.connectionFontSize, QFont::DemiBold));
    m_address->setText(m_model.address);
    m_copy->setEnabled(m_model.canCopy);
    m_copy->setToolTip(m_model.copyTooltip);
    m_copy->setProperty("symbol", m_model.copySymbol);
    const QColor muted = OnePalette::muted().resolve(AppearanceManager::shared().current());
    m_copy->setIcon(QIcon(SymbolIcon::pixmap(m_model.copySymbol, muted, 10, devicePixelRatioF())));
    m_uploadLabel->setText(m_model.upload);
    m_uploadLabel->setAccessibleName(L10n::string(QStringLiteral("上传")) + QLatin1Char(' ') + m_model.upload);
    m_downloadLabel->setText(m_model.download);
    m_downloadLabel->setAccessibleName(L10n::string(QStringLiteral("下载")) + QLatin1Char(' ') + m_model.download);
    m_signalRow->setVisible(m_model.showsSignal);
    m_signal->setText(m_model.signalText);
    m_rate->setText(m_model.rateText);
}

void WiFiCardContent::applyAppearance()
{
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor text = OnePalette::text().resolve(appearance);
    const QColor muted = OnePalette::muted().resolve(appearance);
    m_connection->setColor(text);
    m_address->setColor(muted);
    m_uploadLabel->setColor(muted);
    m_downloadLabel->setColor(muted);
    for (QLabel* label : {m_signal, m_rate}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, muted);
        label->setPalette(palette);
    }
    render();
}

void WiFiCardContent::showEvent(QShowEvent* event)
{
    CardContentView::showEvent(event);
    if (m_copiedIP)
        m_copiedReset.start();
    if (m_monitor)
        bringQuickStatusOnScreen(*m_monitor, UserDefaults::standard());
    Q_EMIT cameOnScreen();
}

void WiFiCardContent::hideEvent(QHideEvent* event)
{
    CardContentView::hideEvent(event);
    m_copiedReset.stop();
}
