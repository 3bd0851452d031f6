#include "MenuBar/PopoverMoreMenu.h"

#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/PopoverNavigation.h"

#include "Core/L10n.h"
#include "UI/ControlText.h"

PopoverMoreMenu::PopoverMoreMenu(PopoverNavigation& navigation, AppUpdateChecker& updateChecker,
                                 QWidget* shortcutHost, QWidget* parent)
    : QMenu(parent)
    , m_updateChecker(updateChecker)
    , m_shortcutHost(shortcutHost)
{
    setAttribute(Qt::WA_WindowPropagation);

    PopoverNavigation* target = &navigation;
    const auto add = [this, target](const QString& key, const QKeySequence& shortcut, void (PopoverNavigation::*slot)()) {
        QAction* action = addAction(ControlText::literal(L10n::string(key)));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            m_shortcutHost->addAction(action);
        }
        connect(action, &QAction::triggered, target, slot);
        return action;
    };
    for (const WindowEntry& entry : windowEntries())
        add(entry.key, entry.shortcut, entry.open);
    addSeparator();
    add(QStringLiteral("关于 Morrowdial"), QKeySequence(), &PopoverNavigation::showAbout);
    m_checkForUpdates = add(QStringLiteral("检查更新…"), QKeySequence(), &PopoverNavigation::checkForUpdates);
    add(QStringLiteral("退出 Morrowdial"), QKeySequence(Qt::CTRL | Qt::Key_Q), &PopoverNavigation::quit);

    showUpdateState();
    connect(&m_updateChecker, &AppUpdateChecker::isCheckingChanged, this, &PopoverMoreMenu::showUpdateState);
}

QList<PopoverMoreMenu::WindowEntry> PopoverMoreMenu::windowEntries()
{
    return {
        {QStringLiteral("打开仪表盘"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &PopoverNavigation::openDashboard},
        {QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), &PopoverNavigation::openSettings},
    };
}

void PopoverMoreMenu::releaseShortcuts()
{
    for (QAction* action : actions())
        m_shortcutHost->removeAction(action);
}

void PopoverMoreMenu::showUpdateState()
{
    const bool checking = m_updateChecker.isChecking();
    m_checkForUpdates->setText(ControlText::literal(L10n::string(checking ? QStringLiteral("正在检查更新…") : QStringLiteral("检查更新…"))));
    m_checkForUpdates->setEnabled(!checking);
}
