#include "Dashboard/DashboardState.h"

#include "UI/Appearance.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"


namespace {

// The agent switches read with the defaults the store registers, whether or not it has yet.
bool switchIsOn(const UserDefaults& defaults, const QString& key)
{
    const QVariant value = defaults.value(key);
    if (value.isValid())
        return defaults.boolValue(key);
    return SettingsKeys::registeredDefaults().value(key).toBool();
}

} // namespace

DashboardState::DashboardState(UserDefaults& defaults, DashboardServices services, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_services(std::move(services))
{
    m_delayedStart.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the tour must not start before its delay.
    m_delayedStart.setTimerType(Qt::PreciseTimer);
    m_delayedStart.setInterval(delayedStartMilliseconds);
    connect(&m_delayedStart, &QTimer::timeout, this, [this] {
        // Conditions are checked again: the help button or a finished tour may have come first.
        if (tourIsDue())
            startOnboarding();
    });
    connect(&m_defaults, &UserDefaults::changed, this, &DashboardState::onSettingChanged);
    // Settings read late (another program held them locked) decide then, as they would have when
    // the content appeared.
    connect(&m_defaults, &UserDefaults::waitingForLockChanged, this, [this] {
        if (m_contentShown && tourIsDue() && !m_delayedStart.isActive())
            m_delayedStart.start();
    });
}

bool DashboardState::tourIsDue() const
{
    // Settings that could not be read hold the defaults, not the user's: a returning user's
    // finished tour would look unfinished.
    return !m_defaults.isReadOnly() && completedVersion() < SettingsKeys::currentOnboardingVersion && !m_step;
}

int DashboardState::completedVersion() const
{
    return int(m_defaults.integerValue(SettingsKeys::onboardingVersion));
}

void DashboardState::setSelection(std::optional<DashboardDestination> selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
    // Writing back echoes through onSettingChanged, which then finds the same selection.
    const QString raw = selection ? DashboardDestinations::rawValue(*selection)
                                  : SettingsKeys::defaultDashboardDestination;
    m_defaults.setString(SettingsKeys::dashboardDestination, raw);
}

void DashboardState::onSettingChanged(const QString& key)
{
    if (key != SettingsKeys::dashboardDestination)
        return;
    const QString raw = m_defaults.stringValue(SettingsKeys::dashboardDestination);
    setSelection(DashboardDestinations::fromRawValue(raw).value_or(DashboardDestination::overview));
}

void DashboardState::contentAppeared()
{
    const auto stored = m_defaults.string(SettingsKeys::dashboardDestination);
    const auto requested = DashboardDestinations::fromRawValue(stored.value_or(SettingsKeys::defaultDashboardDestination));
    setSelection(requested.value_or(DashboardDestination::overview));
    m_contentShown = true;
    if (tourIsDue())
        m_delayedStart.start();
}

void DashboardState::contentClosed()
{
    m_contentShown = false;
    m_delayedStart.stop();
    if (m_step) {
        m_stepChangeMilliseconds = 0;
        m_step.reset();
        Q_EMIT onboardingChanged();
    }
    setPulse(false);
    // A chooser the tour opened stays in front of this window: with the window gone it would
    // stand alone, and a folder chosen there would finish a tour that is no longer shown.
    if (m_services.cancelConnection)
        m_services.cancelConnection();
}

void DashboardState::exitCommand()
{
    if (m_step)
        finishOnboarding();
}

void DashboardState::languageChanged()
{
    if (m_services.clearConnectionFeedback)
        m_services.clearConnectionFeedback();
}

void DashboardState::startOnboarding()
{
    if (m_services.clearConnectionFeedback)
        m_services.clearConnectionFeedback();
    setSelection(DashboardDestination::overview);
    m_stepChangeMilliseconds = 280;
    m_step = DashboardOnboardingStep::welcome;
    Q_EMIT onboardingChanged();
    setPulse(false);
    if (AppearanceManager::shared().reduceMotion())
        return;
    // The pulse starts on the next turn so that it begins from off.
    QTimer::singleShot(0, this, [this] {
        if (m_step)
            setPulse(true);
    });
}

void DashboardState::showOnboardingStep(DashboardOnboardingStep step)
{
    m_stepChangeMilliseconds = 240;
    m_step = step;
    Q_EMIT onboardingChanged();
    if (const auto page = DashboardOnboardingSteps::page(step))
        setSelection(*page);
}

void DashboardState::moveOnboardingForward()
{
    const auto next = m_step ? DashboardOnboardingSteps::next(*m_step) : std::nullopt;
    if (!next) {
        finishOnboarding();
        return;
    }
    showOnboardingStep(*next);
}

void DashboardState::moveOnboardingBack()
{
    if (!m_step || *m_step == DashboardOnboardingStep::welcome)
        return;
    showOnboardingStep(*DashboardOnboardingSteps::previous(*m_step));
}

void DashboardState::finishOnboarding()
{
    m_defaults.setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
    const bool wasShowing = m_step.has_value();
    m_stepChangeMilliseconds = 200;
    m_step.reset();
    if (wasShowing)
        Q_EMIT onboardingChanged();
    setPulse(false);
    // A chooser the tour opened goes with the tour.
    if (wasShowing && m_services.cancelConnection)
        m_services.cancelConnection();
}

void DashboardState::finishOnboardingAndOpenSettings()
{
    finishOnboarding();
    QTimer::singleShot(0, this, [this] {
        if (m_services.openSettings)
            m_services.openSettings();
    });
}

void DashboardState::connectAgentsFromOnboarding()
{
    // The flow may end after this object is gone (the window closed mid-flow); the scan is still
    // asked for, through a copy of the callback that does not touch this object.
    std::function<void()> refreshAgents = m_services.refreshAgents;
    auto done = [refreshAgents] {
        if (refreshAgents)
            refreshAgents();
    };
    if (m_services.connectInSequence)
        m_services.connectInSequence(onboardingProviders(), done);
    else
        done();
}

void DashboardState::refreshAll()
{
    if (m_services.refreshAll)
        m_services.refreshAll();
}

QList<AgentLogProvider> DashboardState::onboardingProviders() const
{
    QList<AgentLogProvider> result;
    if (!m_services.detectedProviders)
        return result;
    for (AgentLogProvider provider : m_services.detectedProviders())
        if (switchIsOn(m_defaults, provider.monitoringSettingsKey()))
            result.append(provider);
    return result;
}

QList<AgentLogProvider> DashboardState::onboardingMissingProviders() const
{
    QList<AgentLogProvider> result;
    for (AgentLogProvider provider : onboardingProviders())
        if (!m_services.hasFolder || !m_services.hasFolder(provider))
            result.append(provider);
    return result;
}

void DashboardState::setPulse(bool on)
{
    if (m_pulse == on)
        return;
    m_pulse = on;
    Q_EMIT pulseChanged();
}

void DashboardState::openSettings()
{
    if (m_services.openSettings)
        m_services.openSettings();
}
