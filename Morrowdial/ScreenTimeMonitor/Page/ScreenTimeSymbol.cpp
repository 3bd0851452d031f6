#include "ScreenTimeMonitor/Page/ScreenTimeSymbol.h"

#include "UI/SymbolIcon.h"

#include <QPainter>

namespace {

Appearance current()
{
    return AppearanceManager::shared().current();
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
