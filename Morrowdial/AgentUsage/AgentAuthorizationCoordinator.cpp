#include "AgentUsage/AgentAuthorizationCoordinator.h"

#include "Core/L10n.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

const char* const kSaveFailed = "无法保存文件夹访问权限，请重新选择。";
const char* const kNothingChosen = "这次没有选择目录，想继续时再点一次。";

} // namespace

QString AgentAuthorizationFeedback::Message::localized() const
{
    return std::visit(
        [](const auto& part) -> QString {
            using Part = std::decay_t<decltype(part)>;
            if constexpr (std::is_same_v<Part, Localized>)
                return L10n::string(part.text);
            else if constexpr (std::is_same_v<Part, Provider>)
                return L10n::format(part.format, part.agent.title());
            else if constexpr (std::is_same_v<Part, Count>)
                return L10n::format(part.format, part.number);
            else
                return part.error.errorDescription().value_or(L10n::string(QString::fromUtf8(kSaveFailed)));
        },
        m_content);
}

AgentAuthorizationCoordinator::AgentAuthorizationCoordinator(QObject* parent)
    : AgentAuthorizationCoordinator(AgentLogAccessManager::shared(), parent)
{
}

AgentAuthorizationCoordinator::AgentAuthorizationCoordinator(AgentLogAccessManager& accessManager, QObject* parent)
    : QObject(parent)
    , m_accessManager(accessManager)
{
    // Removing any agent's grant anywhere makes the last outcome stale. The connection ends
    // with this object.
    QObject::connect(&m_accessManager, &AgentLogAccessManager::accessRemoved, this, [this] { clearFeedback(); });
}

void AgentAuthorizationCoordinator::clearFeedback() { setFeedback(std::nullopt); }

void AgentAuthorizationCoordinator::setFeedback(std::optional<AgentAuthorizationFeedback> feedback)
{
    if (m_feedback == feedback)
        return;
    m_feedback = std::move(feedback);
    Q_EMIT changed();
}

std::optional<QString> AgentAuthorizationCoordinator::progressText() const
{
    if (!m_isConnecting || !m_currentProvider)
        return std::nullopt;
    return L10n::format(QStringLiteral("正在连接 %@（%d/%d）"), m_currentProvider->title(),
                        std::min(m_completedCount + 1, m_totalCount), m_totalCount);
}

void AgentAuthorizationCoordinator::begin(int total)
{
    m_feedback.reset();
    m_isConnecting = true;
    m_currentProvider.reset();
    m_completedCount = 0;
    m_totalCount = total;
    Q_EMIT changed();
}

void AgentAuthorizationCoordinator::setAskingWindow(QWindow* window)
{
    if (m_askingWindow == window)
        return;
    if (m_askingWindow)
        QObject::disconnect(m_askingWindow, nullptr, this, nullptr);
    m_askingWindow = window;
    if (!window)
        return;
    // A question whose window the user closed stands alone on the screen, or opens later with
    // nothing behind it. A minimised window stays visible to Qt, and keeps its question. The flow
    // ends from the event loop: the window may be closing on its way out, its pages half gone,
    // and the end of a flow redraws the page that asked.
    const auto closeWithWindow = [this] {
        if (!m_askingWindow || !m_askingWindow->isVisible())
            cancel();
    };
    QObject::connect(window, &QWindow::visibleChanged, this, closeWithWindow, Qt::QueuedConnection);
    QObject::connect(window, &QObject::destroyed, this, closeWithWindow, Qt::QueuedConnection);
}

void AgentAuthorizationCoordinator::cancel()
{
    // The picker answers at once, which ends the flow and drops this handle.
    if (FolderPicker::Cancel close = std::exchange(m_cancelPicker, nullptr))
        close();
}

void AgentAuthorizationCoordinator::finish()
{
    m_cancelPicker = nullptr;
    m_isConnecting = false;
    m_currentProvider.reset();
    ++m_revision;
    Q_EMIT changed();
}

AgentAuthorizationFeedback AgentAuthorizationCoordinator::errorFeedback(const AgentLogAccessError& error)
{
    return {AgentAuthorizationFeedbackKind::error, AgentAuthorizationFeedback::Message::accessError(error)};
}

void AgentAuthorizationCoordinator::connect(AgentLogProvider provider, Completion done)
{
    if (m_isConnecting) {
        if (done)
            done(false);
        return;
    }
    begin(1);
    m_currentProvider = provider;
    Q_EMIT changed();
    m_cancelPicker = m_accessManager.requestAccess(
        provider, std::nullopt, this, [this, provider, done = std::move(done)](std::optional<AgentLogAccessError> error) {
            using Message = AgentAuthorizationFeedback::Message;
            if (!error) {
                m_completedCount = 1;
                m_feedback = AgentAuthorizationFeedback{AgentAuthorizationFeedbackKind::success,
                                                        Message::provider(QStringLiteral("%@ 已连好，正在找可统计的日志。"), provider)};
            } else if (error->kind() == AgentLogAccessError::Kind::selectionCancelled) {
                m_feedback = AgentAuthorizationFeedback{AgentAuthorizationFeedbackKind::notice,
                                                        Message::localized(QString::fromUtf8(kNothingChosen))};
            } else {
                m_feedback = errorFeedback(*error);
            }
            finish();
            if (done)
                done(!error);
        },
        m_askingWindow);
}

void AgentAuthorizationCoordinator::connectInSequence(const QList<AgentLogProvider>& providers, Completion done)
{
    if (m_isConnecting) {
        if (done)
            done(false);
        return;
    }
    QList<AgentLogProvider> pending;
    for (AgentLogProvider provider : providers) {
        if (!m_accessManager.location(provider))
            pending.append(provider);
    }
    if (pending.isEmpty()) {
        m_feedback = AgentAuthorizationFeedback{
            AgentAuthorizationFeedbackKind::success,
            AgentAuthorizationFeedback::Message::localized(QStringLiteral("目录都已连好，正在找可统计的日志。"))};
        ++m_revision;
        Q_EMIT changed();
        if (done)
            done(true);
        return;
    }
    begin(int(pending.size()));
    requestNext(std::move(pending), 1, std::move(done));
}

void AgentAuthorizationCoordinator::requestNext(QList<AgentLogProvider> pending, int step, Completion done)
{
    const AgentLogProvider provider = pending.at(step - 1);
    m_currentProvider = provider;
    Q_EMIT changed();
    const AgentBatchProgress progress{step, m_totalCount};
    m_cancelPicker = m_accessManager.requestAccess(
        provider, progress, this,
        [this, pending = std::move(pending), step, done = std::move(done)](std::optional<AgentLogAccessError> error) mutable {
            using Message = AgentAuthorizationFeedback::Message;
            if (!error) {
                ++m_completedCount;
                if (step < pending.size()) {
                    requestNext(std::move(pending), step + 1, std::move(done));
                    return;
                }
                m_feedback = AgentAuthorizationFeedback{
                    AgentAuthorizationFeedbackKind::success,
                    Message::count(QStringLiteral("已连好 %d 个来源，正在找可统计的日志。"), m_completedCount)};
            } else if (error->kind() == AgentLogAccessError::Kind::selectionCancelled) {
                // Folders connected before the cancel stay connected and are counted.
                m_feedback = m_completedCount > 0
                                 ? AgentAuthorizationFeedback{AgentAuthorizationFeedbackKind::notice,
                                                              Message::count(QStringLiteral("已连好 %d 个来源，剩下的下次会接着来。"),
                                                                             m_completedCount)}
                                 : AgentAuthorizationFeedback{AgentAuthorizationFeedbackKind::notice,
                                                              Message::localized(QString::fromUtf8(kNothingChosen))};
            } else {
                m_feedback = errorFeedback(*error);
            }
            finish();
            if (done)
                done(!error);
        },
        m_askingWindow);
}
