#include "WidgetGallery.h"

#include "GroupSuite.h"
#include "TimelineHost.h"
#include "WidgetBundle.h"
#include "WidgetLanguage.h"
#include "WidgetViews.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace widget {

namespace {

QString familyLabel(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return WidgetLanguage::string(QStringLiteral("小"));
    case WidgetFamily::systemMedium:
        return WidgetLanguage::string(QStringLiteral("中"));
    case WidgetFamily::systemLarge:
        return WidgetLanguage::string(QStringLiteral("大"));
    }
    return {};
}

} // namespace

WidgetGallery::WidgetGallery(const TimelineHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void WidgetGallery::rebuild()
{
    setWindowTitle(WidgetLanguage::string(QStringLiteral("小组件")));
    delete m_content;
    m_content = new QWidget(this);
    // Every text below inherits the face of the language, as the main program's windows do.
    m_content->setFont(interfaceFont(13));
    layout()->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);

    if (!QFileInfo::exists(GroupSuite::filePath())) {
        // An account that has never run Morrowdial: the widgets would have nothing to show.
        auto* title = new QLabel(WidgetLanguage::string(QStringLiteral("打开 Morrowdial")), m_content);
        title->setObjectName(QStringLiteral("emptyStateTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        column->addWidget(title);
        auto* detail = new QLabel(WidgetLanguage::string(QStringLiteral("小组件显示 Morrowdial 的数据，请先运行一次 Morrowdial。")), m_content);
        detail->setObjectName(QStringLiteral("emptyStateDetail"));
        column->addWidget(detail);
        column->addSpacing(12);
    }

    MonitorTimelineEntry preview;
    m_host.provider().getSnapshot({true}, [&preview](MonitorTimelineEntry entry) { preview = std::move(entry); });

    for (const WidgetConfiguration& configuration : MorrowdialWidgets::widgets()) {
        auto* name = new QLabel(configuration.displayName(), m_content);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        column->addWidget(name);
        column->addWidget(new QLabel(configuration.description(), m_content));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        for (const WidgetFamily family : configuration.supportedFamilies) {
            auto* button = new QToolButton(m_content);
            button->setObjectName(configuration.kind + QLatin1Char('/') + WidgetFamilies::name(family));
            const QImage image = configuration.render(preview, family, devicePixelRatioF());
            const QSize shown = WidgetFamilies::size(family) / 2;
            button->setIcon(QPixmap::fromImage(image));
            button->setIconSize(shown);
            button->setText(familyLabel(family) + QStringLiteral(" · ") + WidgetLanguage::string(QStringLiteral("添加")));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            // A raised button with its frame always shown: the preview and its "Add" read as
            // something to press, not as a picture with a caption.
            button->setAutoRaise(false);
            button->setCursor(Qt::PointingHandCursor);
            const QString kind = configuration.kind;
            connect(button, &QToolButton::clicked, this, [this, kind, family] { Q_EMIT addRequested(kind, family); });
            row->addWidget(button, 0, Qt::AlignBottom);
        }
        row->addStretch(1);
        column->addLayout(row);
        column->addSpacing(12);
    }
    column->addStretch(1);
}

} // namespace widget
