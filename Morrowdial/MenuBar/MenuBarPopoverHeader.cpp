#include "MenuBar/MenuBarPopoverHeader.h"

#include "MenuBar/PopoverButtons.h"

#include "Core/L10n.h"
#include "Core/MetricFormatter.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// The mascot: the program's paw mark on a rounded blue square.
class Mascot : public QWidget {
public:
    explicit Mascot(QWidget* parent) : QWidget(parent) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, OnePalette::blue());
        SymbolIcon::paint(painter, QRectF(8, 8, 18, 18), QStringLiteral("pawprint.fill"), Qt::white);
    }
};

QFont nameFont()
{
    return UiFonts::sans(14, QFont::Bold);
}
QFont statusFont()
{
    return UiFonts::sans(10);
}

} // namespace

// The product name over the status line with its mint dot.
class MenuBarPopoverHeader::Titles : public QWidget {
public:
    explicit Titles(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

    void setStatus(const QString& status)
    {
        m_status = status;
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF name(nameFont());
        const QFontMetricsF status(statusFont());
        return QSize(qCeil(std::max(name.horizontalAdvance(QStringLiteral("Morrowdial")), 11 + status.horizontalAdvance(m_status))),
                     qCeil(name.height() + 1 + status.height()));
    }
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = AppearanceManager::shared().current();
        const QFontMetricsF name(nameFont());
        const QFontMetricsF status(statusFont());
        const qreal top = (height() - (name.height() + 1 + status.height())) / 2;

        painter.setFont(nameFont());
        painter.setPen(OnePalette::text().resolve(appearance));
        painter.drawText(QRectF(0, top, width(), name.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Morrowdial"));

        const qreal lineTop = top + name.height() + 1;
        const qreal middle = lineTop + status.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(OnePalette::mint());
        painter.drawEllipse(QRectF(0, middle - 3, 6, 6));
        painter.setFont(statusFont());
        painter.setPen(OnePalette::muted().resolve(appearance));
        const qreal textLeft = 6 + 5;
        painter.drawText(QRectF(textLeft, lineTop, width() - textLeft, status.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         status.elidedText(m_status, Qt::ElideRight, width() - textLeft));
    }

private:
    QString m_status;
};

MenuBarPopoverHeader::MenuBarPopoverHeader(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 16, 18, 12);
    row->setSpacing(11);
    row->addWidget(new Mascot(this), 0, Qt::AlignVCenter);
    m_titles = new Titles(this);
    row->addWidget(m_titles, 1, Qt::AlignVCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_refresh = new PanelIconButton(QStringLiteral("arrow.clockwise"), this);
    m_refresh->setToolTip(L10n::string(QStringLiteral("立即刷新")));
    m_refresh->setAccessibleName(m_refresh->toolTip());
    m_more = new PanelMenuButton(this);
    m_more->setToolTip(L10n::string(QStringLiteral("更多")));
    m_more->setAccessibleName(m_more->toolTip());
    buttons->addWidget(m_refresh, 0, Qt::AlignVCenter);
    buttons->addWidget(m_more, 0, Qt::AlignVCenter);
    row->addLayout(buttons);

    showSystem(SystemSnapshot{});
}

QString MenuBarPopoverHeader::statusLine(const SystemSnapshot& system)
{
    return L10n::format(QStringLiteral("CPU %@ · 内存 %@"), MetricFormatter::percent(system.cpuUsage),
                        MetricFormatter::percent(system.memoryUsage));
}

void MenuBarPopoverHeader::showSystem(const SystemSnapshot& system)
{
    const QString status = statusLine(system);
    if (status == m_status)
        return;
    m_status = status;
    m_titles->setStatus(status);
}
