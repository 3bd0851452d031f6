#include "AgentUsage/AgentLogAccessManager.h"

#include "AgentUsage/FolderBookmark.h"
#include "Core/L10n.h"
#include "Core/UserDefaults.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace {

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isReadable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

// Grants a folder while one of the stored records names it. The records are read afresh for
// every reader, so a grant removed during a scan is refused from the next reader on.
class RecordGate final : public FolderAccessGate {
public:
    explicit RecordGate(UserDefaults* defaults) : m_defaults(defaults) {}

    bool startAccessing(const QString& folder) override
    {
        const QString cleaned = FolderBookmark::cleanedPath(folder);
        UserDefaults& store = m_defaults ? *m_defaults : UserDefaults::standard();
        for (AgentLogProvider provider : AgentLogProvider::allCases()) {
            const std::optional<QByteArray> data = store.data(provider.bookmarkKey());
            const std::optional<FolderBookmark> bookmark = data ? FolderBookmark::decode(*data) : std::nullopt;
            if (bookmark && bookmark->path == cleaned && FolderIdentity::of(cleaned) == bookmark->identity)
                return folderIsReadableAndListable(cleaned);
        }
        return false;
    }
    void stopAccessing(const QString&) override {}

private:
    UserDefaults* m_defaults;
};

} // namespace

AgentLogAccessManager& AgentLogAccessManager::shared()
{
    // Never released: views and the store may still call it while the application quits.
    static auto* manager = new AgentLogAccessManager();
    return *manager;
}

AgentLogAccessManager::AgentLogAccessManager(UserDefaults* defaults, QString homeDirectory, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_homeDirectory(std::move(homeDirectory))
{
}

AgentLogAccessManager::~AgentLogAccessManager() = default;

void AgentLogAccessManager::setFolderPicker(std::shared_ptr<FolderPicker> picker) { m_picker = std::move(picker); }

UserDefaults& AgentLogAccessManager::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

QString AgentLogAccessManager::homeDirectory() const
{
    return m_homeDirectory.isEmpty() ? AgentLogProvider::userHomeDirectory() : m_homeDirectory;
}

QList<AgentLogProvider> AgentLogAccessManager::detectedProviders()
{
    const QString home = homeDirectory();
    const QStringList executables = AgentLogProvider::executableSearchDirectories(home);
    const QStringList applications = AgentLogProvider::applicationSearchDirectories(home);
    QList<AgentLogProvider> detected;
    for (AgentLogProvider provider : AgentLogProvider::allCases()) {
        if (location(provider) || provider.isInstalled(home, executables, applications))
            detected.append(provider);
    }
    return detected;
}

std::optional<AgentLogLocation> AgentLogAccessManager::location(AgentLogProvider provider)
{
    if (const auto cached = m_cachedLocations.constFind(provider); cached != m_cachedLocations.constEnd())
        return *cached;
    if (m_declinedProviders.contains(provider))
        return std::nullopt;
    const std::optional<QByteArray> data = defaults().data(provider.bookmarkKey());
    if (!data)
        return std::nullopt;
    const std::optional<FolderBookmark> bookmark = FolderBookmark::decode(*data);
    if (!bookmark) {
        forgetUnavailableBookmark(provider);
        return std::nullopt;
    }

    // From here on every failure is one that can pass (a folder not created yet, a disk not
    // mounted, a permission being fixed): the grant stays and the next call looks again.
    const std::optional<FolderIdentity> identity = FolderIdentity::of(bookmark->path);
    if (!identity || !folderIsReadableAndListable(bookmark->path))
        return std::nullopt;
    const auto root = provider.scanRoot(bookmark->path);
    if (const auto* error = std::get_if<AgentLogAccessError>(&root)) {
        // A record whose folder never fitted the agent cannot become usable by waiting.
        if (error->kind() == AgentLogAccessError::Kind::unexpectedFolder)
            forgetUnavailableBookmark(provider);
        return std::nullopt;
    }
    const QString scanRoot = std::get<QString>(root);
    if (!isReadable(scanRoot))
        return std::nullopt;

    // Another folder now stands at the chosen path: the grant follows the path, as the user
    // chose it, and the record is brought up to date. Failing to store it changes nothing.
    if (*identity != bookmark->identity)
        defaults().setData(provider.bookmarkKey(), FolderBookmark{bookmark->path, *identity}.encode());

    const AgentLogLocation location{bookmark->path, scanRoot};
    m_cachedLocations.insert(provider, location);
    return location;
}

void AgentLogAccessManager::forgetUnavailableBookmark(AgentLogProvider provider)
{
    defaults().remove(provider.bookmarkKey());
    m_cachedLocations.remove(provider);
    m_declinedProviders.insert(provider);
}

FolderPickerRequest AgentLogAccessManager::pickerRequest(AgentLogProvider provider,
                                                         std::optional<AgentBatchProgress> batchProgress) const
{
    FolderPickerRequest request;
    if (batchProgress) {
        const int step = batchProgress->step;
        const int total = batchProgress->total;
        request.title = L10n::format(QStringLiteral("连接 %@（%d/%d）"), provider.title(), step, total);
        request.message = step >= total
                              ? L10n::format(QStringLiteral("第 %d/%d 个：已为你定位到 %@。确认后即完成。"), step, total,
                                             provider.expectedFolder())
                              : L10n::format(QStringLiteral("第 %d/%d 个：已为你定位到 %@。确认后会自动打开下一个目录。"),
                                             step, total, provider.expectedFolder());
    } else {
        request.title = L10n::format(QStringLiteral("连接 %@"), provider.title());
        request.message = L10n::format(QStringLiteral("已为你定位到 %@。确认无误后点“连接这个目录”。"), provider.expectedFolder());
    }
    request.prompt = L10n::string(QStringLiteral("连接这个目录"));
    request.startFolder = join(homeDirectory(), provider.expectedFolder().mid(2));
    return request;
}

FolderPicker::Cancel AgentLogAccessManager::requestAccess(AgentLogProvider provider,
                                                          std::optional<AgentBatchProgress> batchProgress,
                                                          QObject* receiver, AccessCompletion done, QWindow* askingWindow)
{
    // The caller may be gone by the time the user answers (a page closed with the picker
    // open): the grant is still stored, only the report is dropped.
    const bool hasReceiver = receiver != nullptr;
    AccessCompletion report = [receiver = QPointer<QObject>(receiver), hasReceiver,
                               done = std::move(done)](std::optional<AgentLogAccessError> error) {
        if (done && (!hasReceiver || receiver))
            done(error);
    };
    QPointer<AgentLogAccessManager> self(this);
    if (!m_picker) {
        QTimer::singleShot(0, this, [report] { report(AgentLogAccessError::selectionCancelled()); });
        return [] {};
    }
    FolderPickerRequest request = pickerRequest(provider, batchProgress);
    request.askingWindow = askingWindow;
    return m_picker->pick(request, [self, provider, report](const FolderPickerResult& chosen) {
        if (self)
            self->finishRequest(provider, chosen, report);
    });
}

void AgentLogAccessManager::finishRequest(AgentLogProvider provider, const FolderPickerResult& chosen,
                                          AccessCompletion done)
{
    switch (chosen.outcome) {
    case FolderPickerResult::Outcome::chosen:
        break;
    case FolderPickerResult::Outcome::unreadableName:
        done(AgentLogAccessError::unreadableFolderName());
        return;
    case FolderPickerResult::Outcome::cancelled:
        done(AgentLogAccessError::selectionCancelled());
        return;
    }
    if (chosen.folder.isEmpty()) {
        done(AgentLogAccessError::selectionCancelled());
        return;
    }
    const QString folder = FolderBookmark::cleanedPath(chosen.folder);
    // Validated before anything is stored, so a wrong choice leaves an earlier grant alone.
    const auto root = provider.scanRoot(folder);
    if (const auto* error = std::get_if<AgentLogAccessError>(&root)) {
        done(*error);
        return;
    }
    const std::optional<FolderBookmark> bookmark = FolderBookmark::create(folder);
    const QByteArray data = bookmark ? bookmark->encode() : QByteArray();
    if (data.isEmpty()) {
        done(AgentLogAccessError::bookmarkCreationFailed());
        return;
    }
    // A grant that cannot be stored would be gone at the next start while the page says it is
    // connected: the earlier grant, if any, is put back, and the user is told.
    const std::optional<QByteArray> earlier = defaults().data(provider.bookmarkKey());
    if (!defaults().setData(provider.bookmarkKey(), data)) {
        if (earlier)
            defaults().setData(provider.bookmarkKey(), *earlier);
        else
            defaults().remove(provider.bookmarkKey());
        m_cachedLocations.remove(provider);
        done(AgentLogAccessError::bookmarkCreationFailed());
        return;
    }
    m_cachedLocations.remove(provider);
    m_declinedProviders.remove(provider);
    if (location(provider)) {
        done(std::nullopt);
        return;
    }
    // The grant just stored does not work (its scan root cannot be read, say): it is taken back.
    forgetUnavailableBookmark(provider);
    done(AgentLogAccessError::bookmarkCreationFailed());
}

void AgentLogAccessManager::removeAccess(AgentLogProvider provider)
{
    defaults().remove(provider.bookmarkKey());
    m_cachedLocations.remove(provider);
    m_declinedProviders.remove(provider);
    Q_EMIT accessRemoved(provider.rawValue());
}

std::shared_ptr<FolderAccessGate> AgentLogAccessManager::folderAccessGate() const
{
    return std::make_shared<RecordGate>(m_defaults);
}
