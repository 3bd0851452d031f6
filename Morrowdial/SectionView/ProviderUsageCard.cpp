#include "SectionView/ProviderUsageCard.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QColor primary(Appearance appearance, qreal opacity)
{
    QColor color = appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(opacity);
    return color;
}

// The agent's symbol on a rounded tile of its tint.
class SymbolTile : public QWidget {
public:
    explicit SymbolTile(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(34, 34);
    }
    void set(const QString& symbol, const QColor& tint)
    {
        m_symbol = symbol;
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 11, 11);
        QColor fill = m_tint;
        fill.setAlphaF(0.1);
        painter.fillPath(tile, fill);
        SymbolIcon::paint(painter, QRectF(10, 10, 14, 14), m_symbol, m_tint);
    }

private:
    QString m_symbol;
    QColor m_tint;
};

} // namespace

ProviderUsageCard::ProviderUsageCard(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
{
    build();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &ProviderUsageCard::applyAppearance);
    applyAppearance();
    render();
}

void ProviderUsageCard::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_symbolTile = new SymbolTile(this);
    header->addWidget(m_symbolTile);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = new FittedLabel(this);
    m_name->setBaseFont(UiFonts::sans(12, QFont::DemiBold));
    m_activity = new FittedLabel(this);
    m_activity->setBaseFont(UiFonts::sans(9));
    names->addWidget(m_name);
    names->addWidget(m_activity);
    header->addLayout(names, 1);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(2);
    m_total = new QLabel(this);
    m_total->setTextFormat(Qt::PlainText);
    m_total->setFont(UiFonts::figures(18, QFont::DemiBold));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sessions = new QLabel(this);
    m_sessions->setTextFormat(Qt::PlainText);
    m_sessions->setFont(UiFonts::sans(9));
    m_sessions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(m_total);
    totals->addWidget(m_sessions);
    header->addLayout(totals);
    column->addLayout(header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName(QStringLiteral("divider"));
    column->addWidget(line);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(18);
    for (int i = 0; i < 4; ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setFont(UiFonts::sans(8));
        auto* value = new FittedLabel(this);
        value->setBaseFont(UiFonts::figures(10, QFont::DemiBold));
        cell->addWidget(label);
        cell->addWidget(value);
        figures->addLayout(cell, 1);
        m_figureLabels.append(label);
        m_figureValues.append(value);
    }
    column->addLayout(figures);

    for (int i = 0; i < 3; ++i) {
        auto* note = new QLabel(this);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setFont(UiFonts::sans(9));
        note->hide();
        column->addWidget(note);
        m_footnotes.append(note);
    }
}

QColor ProviderUsageCard::tint() const
{
    return m_model.catalogPosition ? OnePalette::agentTint(*m_model.catalogPosition) : OnePalette::coral();
}

void ProviderUsageCard::setData(const AgentProviderUsage& provider, AgentUsageRange range, bool isEnabled, bool isConnected)
{
    m_provider = provider;
    m_range = range;
    m_isEnabled = isEnabled;
    m_isConnected = isConnected;
    render();
}

void ProviderUsageCard::render()
{
    m_model = ProviderUsageCardModel::make(m_provider, m_range, m_isEnabled, m_isConnected, m_clock.now());
    static_cast<SymbolTile*>(m_symbolTile)->set(m_provider.symbol, tint());
    m_name->setText(m_provider.name);
    m_activity->setText(m_model.activity);
    m_total->setText(m_model.total);
    m_sessions->setText(m_model.sessions);
    for (int i = 0; i < m_figureLabels.size() && i < m_model.figures.size(); ++i) {
        m_figureLabels[i]->setText(L10n::string(m_model.figures[i].labelKey));
        m_figureValues[i]->setText(m_model.figures[i].value);
    }
    applyAppearance();
}

void ProviderUsageCard::applyAppearance()
{
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor text = OnePalette::text().resolve(appearance);
    const QColor muted = OnePalette::muted().resolve(appearance);
    m_name->setColor(text);
    m_activity->setColor(muted);
    setTextColor(m_total, text);
    setTextColor(m_sessions, muted);
    for (QLabel* label : m_figureLabels)
        setTextColor(label, muted);
    if (auto* line = findChild<QFrame*>(QStringLiteral("divider"))) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, primary(appearance, 0.12));
        line->setPalette(palette);
    }
    for (FittedLabel* value : m_figureValues)
        value->setColor(text);
    for (int i = 0; i < m_footnotes.size(); ++i) {
        QLabel* note = m_footnotes[i];
        const bool shown = i < m_model.footnotes.size();
        note->setVisible(shown);
        if (!shown)
            continue;
        note->setText(m_model.footnotes[i].text);
        setTextColor(note, m_model.footnotes[i].warning ? OnePalette::coralText().resolve(appearance) : muted);
    }
    update();
}

QList<QLabel*> ProviderUsageCard::footnoteLabels() const
{
    QList<QLabel*> shown;
    for (QLabel* note : m_footnotes)
        if (!note->isHidden())
            shown.append(note);
    return shown;
}

void ProviderUsageCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = AppearanceManager::shared().current();
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(card, 16, 16);
    painter.fillPath(path, OnePalette::card().resolve(appearance));
    painter.setPen(QPen(primary(appearance, 0.055), 0.5));
    painter.drawPath(path);
}
