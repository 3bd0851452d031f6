#include "Settings/AgentSettingsPage.h"

#include "Settings/SettingsPageKit.h"
#include "Settings/SettingsColors.h"

#include <QVBoxLayout>

AgentSettingsPage::AgentSettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPageContainer(QStringLiteral("Agent 用量"), QStringLiteral("从本机数据统计 Codex、Claude Code、千问办公、WorkBuddy、OpenCode、Hermes、OpenClaw 与 Pi 的 Token 用量。"),
                                           QStringLiteral("sparkles"), OnePalette::coral(), this);
    outer->addWidget(page);
}
