#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// What the desktop's folder chooser is asked to show.
struct PortalFolderQuestion {
    QString title;
    // The confirm button's text.
    QString acceptLabel;
    // The folder it opens in.
    QString startFolder;
    // The window it stays in front of, as the portal names windows ("x11:<id>"); empty for none.
    QString parentWindow;
};

// How the desktop's folder chooser ended.
struct PortalFolderAnswer {
    enum class Outcome {
        chosen,
        // The user chose a folder whose name is not UTF-8, which this program cannot hold as
        // text; `folder` stays empty.
        unreadableName,
        // The user closed it, or it was closed for them.
        cancelled,
        // No chooser was shown: no portal on the bus, none that offers a file chooser, none that
        // answered within the bound, or one too old to open in the start folder.
        unavailable,
    };
    Outcome outcome = Outcome::unavailable;
    // The chosen folder's path, when chosen.
    QString folder;
};

// One folder chosen through the desktop portal's file chooser (org.freedesktop.portal.FileChooser
// on the session bus), the desktop's own dialog. Nothing waits for the bus: the request is sent
// and its answer arrives later as the portal's Response signal on the request object.
class PortalFolderChooser final : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    using Answer = std::function<void(const PortalFolderAnswer&)>;

    // How long the asker waits for the portal to put its dialog up. A portal that is started by
    // the bus for the call takes a few seconds on a busy machine; longer than this, the user has
    // waited for a dialog long enough.
    static constexpr int defaultReplyBoundMs = 20000;
    // The first chooser version that takes a start folder: older portals drop the option and
    // open wherever they like.
    static constexpr uint startFolderVersion = 4;

    // Asks the portal on `bus`. `answer` is called exactly once, later, on this thread; the
    // chooser deletes itself after it. Destroying the chooser first answers cancelled. With a
    // start folder, a portal whose chooser would ignore it answers unavailable without a dialog.
    static PortalFolderChooser* ask(const QDBusConnection& bus, const PortalFolderQuestion& question, Answer answer,
                                    QObject* parent = nullptr, int replyBoundMs = defaultReplyBoundMs);
    ~PortalFolderChooser() override;

    // Closes the desktop's dialog while it is open and answers cancelled now; does nothing after
    // the answer.
    void close();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results);

private:
    PortalFolderChooser(const QDBusConnection& bus, Answer answer, QObject* parent, int replyBoundMs);
    void send(const PortalFolderQuestion& question);
    void open(const PortalFolderQuestion& question);
    // The bound's time left for the next call, never nothing: a call given 0 ms waits forever.
    int remainingMs() const;
    struct EarlyResponse {
        QString sender;
        uint response = 0;
        QVariantMap results;
    };

    void answer(uint response, const QVariantMap& results);
    void follow(const QString& requestPath);
    void stopFollowing();
    void sendClose();
    void finish(const PortalFolderAnswer& answer);

    QDBusConnection m_bus;
    Answer m_answer;
    // The request object the portal answers on, once known.
    QString m_requestPath;
    // The user or the asker closed it before the portal named the request: close it when it does.
    bool m_closed = false;
    // The portal has answered OpenFile (with its request, or an error).
    bool m_replied = false;
    QDeadlineTimer m_deadline;
    // The unique bus name of the portal that answered the call.
    QString m_portalName;
    // Answers on the request's path that came before the call's reply.
    QList<EarlyResponse> m_early;
};
