#include "ScreenTimeMonitor/Page/ScreenTimeCurrentActivity.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/SymbolTextLabel.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

ScreenTimeCurrentActivityModel ScreenTimeCurrentActivityModel::make(const std::optional<ActivityApp>& current,
                                                                    const QString& stateKey,
                                                                    const QList<ActivitySpan>& spans,
                                                                    ActivityInstant now,
                                                                    const std::optional<QString>& reasonKey)
{
    ScreenTimeCurrentActivityModel model;
    model.app = current;
    model.stateText = L10n::string(stateKey);
    if (reasonKey && !current)
        model.reason = L10n::string(*reasonKey);
    // An application's name is data, never a text key.
    model.headline = current ? current->name : model.stateText;
    // Active while no application is in front (the desktop itself, say): the screen is in use,
    // not asleep.
    model.symbol = stateKey == ScreenTimeMonitor::kStateActive ? QStringLiteral("display") : QStringLiteral("moon.zzz");
    if (current && !spans.isEmpty()) {
        const ActivitySpan& last = spans.constLast();
        // Only a span that is still being extended is the current stretch.
        if (last.app.id == current->id && std::abs(now - last.end) < 3)
            model.duration = ScreenTimePageText::duration(last.duration());
    }
    return model;
}

ScreenTimeCurrentActivity::ScreenTimeCurrentActivity(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("currentIcon"));
    m_icon->setFixedSize(30, 30);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* caption = ScreenTimePageStyle::label(L10n::string(QStringLiteral("当前活动")), 11, QFont::Normal, this);
    ScreenTimePageStyle::tint(caption, OnePalette::muted());
    m_headline = ScreenTimePageStyle::label(QString(), 17, QFont::DemiBold, this);
    m_headline->setObjectName(QStringLiteral("currentHeadline"));
    ScreenTimePageStyle::tint(m_headline, OnePalette::text());
    m_reason = ScreenTimePageStyle::label(QString(), 11, QFont::Normal, this);
    m_reason->setObjectName(QStringLiteral("currentReason"));
    m_reason->setWordWrap(true);
    ScreenTimePageStyle::tint(m_reason, OnePalette::muted());
    texts->addWidget(caption);
    texts->addWidget(m_headline);
    texts->addWidget(m_reason);
    // The texts take the free width, so that a reason wraps instead of widening the card.
    row->addLayout(texts, 1);

    m_trailing = new QWidget(this);
    auto* trailing = new QVBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(4);
    m_state = new SymbolTextLabel(m_trailing);
    m_state->setObjectName(QStringLiteral("currentState"));
    m_state->setSymbol(QStringLiteral("circle.fill"));
    m_state->setBaseFont(UiFonts::sans(11, QFont::Medium));
    m_state->setColorPair(OnePalette::mintText());
    m_duration = new QLabel(m_trailing);
    m_duration->setObjectName(QStringLiteral("currentDuration"));
    m_duration->setTextFormat(Qt::PlainText);
    m_duration->setFont(UiFonts::figures(11, QFont::Medium));
    ScreenTimePageStyle::tint(m_duration, OnePalette::text());
    trailing->addWidget(m_state, 0, Qt::AlignRight);
    trailing->addWidget(m_duration, 0, Qt::AlignRight);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);

    ScreenTimePageStyle::follow(this, OnePalette::muted(), [this](const QColor&) {
        m_iconFor.reset();
        showIcon();
    });
    setModel(m_model);
}

void ScreenTimeCurrentActivity::setModel(const ScreenTimeCurrentActivityModel& model)
{
    m_model = model;
    showIcon();
    ScreenTimePageStyle::setText(m_headline, model.headline);
    m_reason->setVisible(model.reason.has_value());
    ScreenTimePageStyle::setText(m_reason, model.reason.value_or(QString()));
    m_trailing->setVisible(model.app.has_value());
    if (m_state->text() != model.stateText)
        m_state->setText(model.stateText);
    m_duration->setVisible(model.duration.has_value());
    ScreenTimePageStyle::setText(m_duration, model.duration.value_or(QString()));
}

void ScreenTimeCurrentActivity::showIcon()
{
    // An application's icon by its identifier, else the state's symbol (which no identifier starts
    // with a colon to be mistaken for).
    const QString id = m_model.app ? m_model.app->id + QLatin1Char('\n') + m_model.initials
                                   : QLatin1Char(':') + m_model.symbol;
    if (m_iconFor == id)
        return;
    m_iconFor = id;
    if (m_model.app) {
        m_icon->setPixmap(ScreenTimePageText::appIcon(
            *m_model.app, 30, devicePixelRatioF(),
            m_model.initials.isEmpty() ? std::nullopt : std::optional(m_model.initials)));
    } else {
        const QColor muted = OnePalette::muted().resolve(AppearanceManager::shared().current());
        m_icon->setPixmap(SymbolIcon::pixmap(m_model.symbol, muted, 24, devicePixelRatioF()));
    }
}
