#include "Dashboard/AgentLogFolderGuide.h"

#include "Dashboard/DashboardPageViews.h"

#include "UI/ActionButton.h"
#include "UI/Appearance.h"
#include "UI/ControlText.h"
#include "UI/FittedText.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/Spinner.h"
#include "UI/SymbolIcon.h"
#include "UI/SymbolTextLabel.h"
#include "UI/UiFonts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

Appearance current()
{
    return AppearanceManager::shared().current();
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor toneColor(GuideTone tone)
{
    switch (tone) {
    case GuideTone::mint:
        return OnePalette::mint();
    case GuideTone::blue:
        return OnePalette::blue();
    case GuideTone::coral:
        return OnePalette::coral();
    case GuideTone::muted:
        break;
    }
    return OnePalette::muted().resolve(current());
}

// Small text in a tone: the tone's text shade, which reads on the card where the accent does not.
QColor toneText(GuideTone tone)
{
    if (tone == GuideTone::muted)
        return toneColor(tone);
    return OnePalette::textShade(toneColor(tone)).resolve(current());
}

// A text, or a symbol and a text, in one colour.
QWidget* makeTinted(const QString& text, const QString& symbol, const QFont& font, const QColor& color, QWidget* parent)
{
    if (symbol.isEmpty())
        return makePlainLabel(text, font, color, parent);
    auto* label = new SymbolTextLabel(parent);
    label->setSymbol(symbol);
    label->setText(text);
    label->setBaseFont(font);
    label->setColor(color);
    return label;
}

// The card's padding at its sides.
constexpr int kPadding = 16;

// A hairline across the card that leaves the badge column free and stops at the card's padding.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const qreal length = width() - 66 - kPadding;
        painter.fillRect(QRectF(66, 0, length, 0.5), withAlpha(OnePalette::text().resolve(current()), 0.12));
        painter.fillRect(QRectF(66, 0, length, 1), withAlpha(OnePalette::text().resolve(current()), 0.06));
    }
};

// The object names by which the guide finds a control again after a rebuild.
const QString kRowPrefix = QStringLiteral("guideRow-");
const QString kManualToggle = QStringLiteral("guideManualToggle");

bool takesFocus(const QWidget* widget, const QWidget* guide)
{
    return widget && widget->isEnabled() && widget->isVisibleTo(guide);
}

// The header's symbol on a tinted rounded tile.
class IconTile : public QWidget {
public:
    IconTile(QString symbol, QColor color, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)), m_color(color)
    {
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_color, 0.12));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        SymbolIcon::paint(painter, QRectF(rect()).adjusted(10, 10, -10, -10), m_symbol, m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

// The step number in a tinted circle.
class StepBadge : public QWidget {
public:
    StepBadge(QString text, QColor tint, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_tint(tint)
    {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_tint, 0.12));
        painter.drawEllipse(QRectF(rect()));
        // The number is small text: the tint's text shade on the tint's wash.
        painter.setPen(OnePalette::textShade(m_tint).resolve(current()));
        painter.setFont(UiFonts::figures(10, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_tint;
};

} // namespace

AgentLogFolderGuide::AgentLogFolderGuide(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("agentLogFolderGuide"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void AgentLogFolderGuide::setModel(const AgentLogFolderGuideModel& model, int revision)
{
    // The store publishes after every scan; a guide that would look the same is left alone.
    const Appearance appearance = current();
    if (m_body && revision == m_revision && model == m_model && m_builtAppearance == appearance)
        return;
    // A new revision is a new guide: the manual list starts collapsed again.
    const bool flowEnded = revision != m_revision;
    if (flowEnded)
        m_manualExpanded = false;
    m_revision = revision;
    m_model = model;
    m_builtAppearance = appearance;
    // The focus waits on the guide itself while the body is replaced. Hiding the body that holds
    // it would make Qt pass it on as if by Tab, to a control not laid out yet.
    QWidget* focused = QApplication::focusWidget();
    if (focused && m_body && m_body->isAncestorOf(focused)) {
        m_focusPlace = placeOf(focused);
        m_focusByKeyboard = KeyboardFocus::showsRing(focused);
        setFocus(Qt::OtherFocusReason);
    }
    m_rowButtons.clear();
    m_trailingButton = nullptr;
    m_manualToggle = nullptr;
    m_manualList = nullptr;
    // The old body may hold the button whose press led here.
    if (m_body) {
        m_body->hide();
        layout()->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    for (const AgentLogFolderGuideRow& row : m_model.rows) {
        column->addWidget(new Divider(m_body));
        column->addWidget(buildRow(row, m_body));
    }
    if (!m_model.manualRows.isEmpty()) {
        column->addWidget(new Divider(m_body));
        auto* group = new QWidget(m_body);
        auto* groupLayout = new QVBoxLayout(group);
        // The toggle's own padding, which keeps its ring off its label, makes up the rest of 16.
        groupLayout->setContentsMargins(kPadding - 6, kPadding - 3, kPadding, kPadding);
        groupLayout->setSpacing(0);
        m_manualToggle = new QToolButton(group);
        m_manualToggle->setObjectName(kManualToggle);
        m_manualToggle->setText(ControlText::literal(m_model.manualTitle));
        m_manualToggle->setFont(UiFonts::sans(11, QFont::Medium));
        m_manualToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_manualToggle->setAutoRaise(true);
        m_manualToggle->setCheckable(true);
        m_manualToggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1;"
                                                     " padding: 3px 6px; }")
                                          .arg(OnePalette::text().resolve(current()).name()));
        m_manualToggle->setCursor(Qt::PointingHandCursor);
        KeyboardFocus::addRing(m_manualToggle, 6);
        groupLayout->addWidget(m_manualToggle, 0, Qt::AlignLeft);
        m_manualList = new QWidget(group);
        auto* list = new QVBoxLayout(m_manualList);
        list->setContentsMargins(6, 1, 0, 0);
        list->setSpacing(0);
        for (const AgentLogFolderGuideRow& row : m_model.manualRows)
            list->addWidget(buildRow(row, m_manualList));
        groupLayout->addWidget(m_manualList);
        connect(m_manualToggle, &QToolButton::toggled, this, [this](bool on) { setManualExpanded(on); });
        column->addWidget(group);
        setManualExpanded(m_manualExpanded);
    }
    if (QWidget* footer = buildFooter()) {
        column->addWidget(new Divider(m_body));
        column->addWidget(footer);
    }
    layout()->addWidget(m_body);
    m_body->show();
    if (m_focusPlace && window()->focusWidget() == this) {
        QWidget* control = controlAt(*m_focusPlace);
        // A row of the manual list that closed again gives the focus to the list's toggle.
        if (!takesFocus(control, this) && m_manualList && m_manualList->findChild<QWidget*>(m_focusPlace->row))
            control = m_manualToggle;
        if (takesFocus(control, this)) {
            control->setFocus(m_focusByKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
            m_focusPlace.reset();
        } else if (m_model.buttonsEnabled) {
            // Not a flow that will give the buttons back: nothing to wait for.
            m_focusPlace.reset();
        }
    } else {
        m_focusPlace.reset();
    }
    // Waiting on the guide while the flow ran, the focus goes back to the button that began it.
    if (flowEnded)
        m_connectReturn.close();
    update();
}

std::optional<AgentLogFolderGuide::ControlPlace> AgentLogFolderGuide::placeOf(const QWidget* widget) const
{
    if (widget->objectName().isEmpty())
        return std::nullopt;
    ControlPlace place{.control = widget->objectName()};
    for (const QWidget* above = widget->parentWidget(); above && above != this; above = above->parentWidget()) {
        if (above->objectName().startsWith(kRowPrefix)) {
            place.row = above->objectName();
            break;
        }
    }
    return place;
}

QWidget* AgentLogFolderGuide::controlAt(const ControlPlace& place) const
{
    if (!m_body)
        return nullptr;
    const QWidget* within = place.row.isEmpty() ? m_body : m_body->findChild<QWidget*>(place.row);
    return within ? within->findChild<QWidget*>(place.control) : nullptr;
}

void AgentLogFolderGuide::setManualExpanded(bool expanded)
{
    m_manualExpanded = expanded;
    if (!m_manualToggle)
        return;
    if (m_manualToggle->isChecked() != expanded)
        m_manualToggle->setChecked(expanded);
    const QColor text = OnePalette::text().resolve(current());
    m_manualToggle->setIcon(
        SymbolIcon::pixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), text, 12, 2.0));
    m_manualToggle->setIconSize(QSize(10, 10));
    m_manualList->setVisible(expanded);
}

QWidget* AgentLogFolderGuide::rowControl(AgentLogProvider provider) const
{
    QPushButton* button = rowButton(provider);
    // A row of the manual list, which a flow's end closes again: its toggle.
    if (!takesFocus(button, this) && button && m_manualList && m_manualList->isAncestorOf(button))
        return m_manualToggle;
    return button;
}

QPushButton* AgentLogFolderGuide::rowButton(AgentLogProvider provider) const
{
    for (const auto& entry : m_rowButtons) {
        if (entry.first == provider)
            return entry.second;
    }
    return nullptr;
}

QWidget* AgentLogFolderGuide::buildHeader()
{
    auto* header = new QWidget(m_body);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(13);
    row->addWidget(new IconTile(m_model.iconSymbol, toneColor(m_model.iconTone), header), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makePlainLabel(m_model.title, UiFonts::sans(13, QFont::DemiBold), OnePalette::text().resolve(current()), header));
    auto* sentence = makePlainLabel(m_model.sentence, UiFonts::sans(10), toneColor(GuideTone::muted), header);
    sentence->setObjectName(QStringLiteral("guideSentence"));
    sentence->setWordWrap(true);
    texts->addWidget(sentence);
    row->addLayout(texts, 1);
    row->addWidget(buildTrailing(header), 0, Qt::AlignTop);
    return header;
}

QWidget* AgentLogFolderGuide::buildTrailing(QWidget* parent)
{
    const QColor color = toneText(m_model.trailingTone);
    const QFont font = UiFonts::sans(10, QFont::DemiBold);
    switch (m_model.trailing) {
    case AgentLogFolderGuideModel::Trailing::progress: {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("guideProgress"));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(7);
        auto* spinner = new Spinner(12, box);
        spinner->setColor(color);
        line->addWidget(spinner);
        line->addWidget(makePlainLabel(m_model.trailingText, font, color, box));
        return box;
    }
    case AgentLogFolderGuideModel::Trailing::connectOne:
    case AgentLogFolderGuideModel::Trailing::connectSequence: {
        // The kit's button, as the settings window's agent page connects folders.
        auto* button = new ActionButton(m_model.trailingText, m_model.trailingSymbol, OnePalette::coral(), true, parent);
        button->setObjectName(QStringLiteral("guideTrailingButton"));
        button->setEnabled(m_model.buttonsEnabled);
        m_trailingButton = button;
        const std::optional<AgentLogProvider> target = m_model.connectTarget;
        // Once the flow has connected every folder the button is gone: the first agent it was for
        // takes the focus, on its "更改".
        std::optional<AgentLogProvider> first = target;
        for (const AgentLogFolderGuideRow& row : m_model.rows) {
            if (!first && row.state == AgentLogFolderGuideRow::State::notConnected)
                first = row.provider;
        }
        connect(button, &QPushButton::clicked, this, [this, button, target, first] {
            m_connectReturn.open(button, this, [this, first]() -> QWidget* {
                return takesFocus(m_trailingButton, this) ? m_trailingButton : first ? rowControl(*first) : nullptr;
            });
            if (target) {
                if (m_actions.connectOne)
                    m_actions.connectOne(*target);
            } else if (m_actions.connectPending) {
                m_actions.connectPending();
            }
        });
        return button;
    }
    case AgentLogFolderGuideModel::Trailing::availableCount:
    case AgentLogFolderGuideModel::Trailing::allConnected:
    case AgentLogFolderGuideModel::Trailing::readyCount:
        break;
    }
    QWidget* text = makeTinted(m_model.trailingText, m_model.trailingSymbol, font, color, parent);
    text->setObjectName(QStringLiteral("guideTrailingText"));
    return text;
}

QWidget* AgentLogFolderGuide::buildRow(const AgentLogFolderGuideRow& model, QWidget* parent)
{
    const int position = int(model.provider.value());
    const QColor tint = OnePalette::agentTint(position);
    auto* row = new QWidget(parent);
    row->setObjectName(kRowPrefix + model.provider.id());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(12);
    line->addWidget(new StepBadge(model.stepText, tint, row));

    auto* symbol = new QLabel(row);
    symbol->setPixmap(SymbolIcon::pixmap(model.provider.symbol(), tint, 14, 2.0));
    symbol->setFixedWidth(22);
    symbol->setAlignment(Qt::AlignCenter);
    line->addWidget(symbol);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(makePlainLabel(model.provider.title(), UiFonts::sans(11, QFont::DemiBold),
                                   OnePalette::text().resolve(current()), row));
    QWidget* status = makeTinted(model.statusText, model.statusSymbol, UiFonts::sans(9, QFont::Medium),
                                 toneText(model.statusTone), row);
    status->setObjectName(QStringLiteral("guideRowStatus"));
    titleLine->addWidget(status);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    auto* folder = new FittedLabel(row);
    folder->setObjectName(QStringLiteral("guideRowFolder"));
    folder->setBaseFont(UiFonts::mono(9));
    folder->setColorPair(OnePalette::muted());
    folder->setElideMode(Qt::ElideRight);
    folder->setText(model.folderText);
    texts->addWidget(folder);
    line->addLayout(texts, 1);

    auto* button = new ActionButton(model.buttonTitle, QString(), OnePalette::blue(), false, row);
    button->setObjectName(QStringLiteral("guideRowButton"));
    button->setEnabled(m_model.buttonsEnabled);
    const AgentLogProvider provider = model.provider;
    const bool enabling = model.enablesOnPress;
    connect(button, &QPushButton::clicked, this, [this, button, provider, enabling] {
        m_connectReturn.open(button, this, [this, provider] { return rowControl(provider); });
        if (m_actions.authorize)
            m_actions.authorize(provider, enabling);
    });
    m_rowButtons.append({provider, button});
    line->addWidget(button);
    return row;
}

QWidget* AgentLogFolderGuide::buildFooter()
{
    if (m_model.footer == AgentLogFolderGuideModel::Footer::none)
        return nullptr;
    auto* footer = new QWidget(m_body);
    footer->setObjectName(QStringLiteral("guideFooter"));
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(16, 16, 16, 16);
    const QColor color = toneText(m_model.footerTone);
    if (m_model.footerSymbol.isEmpty()) {
        QLabel* text = makePlainLabel(m_model.footerText, UiFonts::sans(10), color, footer);
        text->setWordWrap(true);
        line->addWidget(text, 1);
    } else {
        auto* icon = new QLabel(footer);
        icon->setPixmap(SymbolIcon::pixmap(m_model.footerSymbol, color, 12, 2.0));
        line->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = makePlainLabel(m_model.footerText, UiFonts::sans(10), color, footer);
        text->setWordWrap(true);
        line->addWidget(text, 1);
    }
    return footer;
}

void AgentLogFolderGuide::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = current();
    painter.setBrush(OnePalette::card().resolve(appearance));
    painter.setPen(QPen(withAlpha(OnePalette::text().resolve(appearance), 0.055), 0.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 18, 18);
}
