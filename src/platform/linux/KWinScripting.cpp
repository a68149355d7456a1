#include "KWinScripting.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString replyInterface = QStringLiteral("io.tarnwick.KWinScript");
const QString replyPath = QStringLiteral("/io/tarnwick/KWinScript");
// KWin answers a call at once; a script runs within a moment of being started.
constexpr std::chrono::milliseconds kwinCallTimeout{2000};

// The script's body: every value it uses comes from the request object written before it.
constexpr char scriptBody[] = R"js(
const all = workspace.windowList ? workspace.windowList() : workspace.clientList();
const found = [];
let closed = 0;
for (const w of all) {
    if (request.pids.length > 0 && request.pids.indexOf(w.pid) < 0) continue;
    const id = String(w.internalId);
    if (request.windows.length > 0 && request.windows.indexOf(id) < 0) continue;
    const desktop = Boolean(w.desktopWindow || w.dock);
    // A question is its application's to have answered: never closed.
    const question = Boolean(w.dialog || w.modal || w.transient);
    found.push({id: id, pid: w.pid, resourceClass: String(w.resourceClass),
                resourceName: String(w.resourceName), closeable: Boolean(w.closeable),
                desktop: desktop, question: question});
    if (request.close && w.closeable && !desktop && !question) {
        w.closeWindow();
        ++closed;
    }
}
callDBus(request.service, request.path, request.iface, "done", request.token,
         JSON.stringify({closed: closed, windows: found}));
)js";

// The watch script's body, on KWin 5 (clients) and 6 (windows) alike.
constexpr char watchBody[] = R"js(
function changed() {
    callDBus(request.service, request.path, request.iface, "changed", request.token);
}
function follow(w) {
    if (w && w.windowClassChanged) w.windowClassChanged.connect(changed);
}
const added = workspace.windowAdded || workspace.clientAdded;
const removed = workspace.windowRemoved || workspace.clientRemoved;
added.connect(function (w) {
    follow(w);
    changed();
});
removed.connect(changed);
(workspace.windowList ? workspace.windowList() : workspace.clientList()).forEach(follow);
changed();
)js";

bool isUniqueBusName(const QString& name) {
    static const QRegularExpression unique(QStringLiteral("^:[0-9]+\\.[0-9]+$"));
    return unique.match(name).hasMatch();
}

bool isToken(const QString& token) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{8,64}$"));
    return hex.match(token).hasMatch();
}

// KWin's form of a window id, or empty for anything that is not a UUID.
QString canonicalWindowId(const QString& id) {
    const QUuid uuid = QUuid::fromString(id);
    return uuid.isNull() ? QString() : uuid.toString(QUuid::WithBraces);
}

// Receives what the scripts hand back, one answer per run's token.
class ScriptReplies final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.tarnwick.KWinScript")

  public:
    static ScriptReplies* instance() {
        static ScriptReplies* replies = [] {
            auto* made = new ScriptReplies; // lives as long as the program's bus connection
            made->m_registered = QDBusConnection::sessionBus().registerObject(
                replyPath, made, QDBusConnection::ExportScriptableSlots);
            return made;
        }();
        return replies;
    }
    bool registered() const { return m_registered; }

  public slots:
    Q_SCRIPTABLE void done(const QString& token, const QString& answer) {
        emit answered(token, answer);
    }
    Q_SCRIPTABLE void changed(const QString& token) { emit windowsChanged(token); }

  signals:
    void answered(const QString& token, const QString& answer);
    void windowsChanged(const QString& token);
    void loadEnded();

  private:
    bool m_registered = false;
};

QCoro::Task<QDBusMessage> kwinCall(QDBusMessage message) {
    message.setAutoStartService(false);
    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(message, int(kwinCallTimeout.count()));
    co_return co_await pending;
}

QDBusMessage scriptingCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, method);
    message.setArguments(arguments);
    return message;
}

// Starts the loaded script at whichever path this KWin gave it, then through start, which runs
// every loaded script not yet running: KWin numbers a script by how many are loaded, so after
// another client unloaded one, the path of the number it gave may be another running script's.
QCoro::Task<bool> startScript(int id) {
    bool started = false;
    for (const QString& path : KWinScripting::scriptPaths(id)) {
        const QDBusMessage message = QDBusMessage::createMethodCall(
            kwinService, path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        const QDBusMessage reply = co_await kwinCall(message);
        if ((started = reply.type() == QDBusMessage::ReplyMessage)) break;
    }
    const QDBusMessage start = scriptingCall(QStringLiteral("start"), {});
    const QDBusMessage startedAll = co_await kwinCall(start);
    co_return started || startedAll.type() == QDBusMessage::ReplyMessage;
}

// One of Tarnwick's scripts is loaded and started at a time: KWin numbers a script by how many
// are loaded, so two loaded together and one unloaded give the next the number of the other.
bool loading = false;

class LoadTurn {
  public:
    static QCoro::Task<std::unique_ptr<LoadTurn>> take() {
        while (loading)
            co_await qCoro(ScriptReplies::instance(), &ScriptReplies::loadEnded);
        loading = true;
        co_return std::unique_ptr<LoadTurn>(new LoadTurn);
    }
    ~LoadTurn() {
        loading = false;
        emit ScriptReplies::instance()->loadEnded();
    }
    LoadTurn(const LoadTurn&) = delete;
    LoadTurn& operator=(const LoadTurn&) = delete;

  private:
    LoadTurn() = default;
};

// The answer of one run, caught from the moment it is made: the script may answer before its
// start is acknowledged.
class PendingAnswer {
  public:
    explicit PendingAnswer(QString token) : m_token(std::move(token)) {
        m_connection = QObject::connect(ScriptReplies::instance(), &ScriptReplies::answered,
                                        [this](const QString& from, const QString& text) {
                                            if (from == m_token && !m_answer) m_answer = text;
                                        });
    }
    ~PendingAnswer() { QObject::disconnect(m_connection); }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    // Nothing when none came in time.
    QCoro::Task<std::optional<QString>> wait(std::chrono::milliseconds timeout) {
        QElapsedTimer waited;
        waited.start();
        while (!m_answer) {
            const auto left = timeout - std::chrono::milliseconds(waited.elapsed());
            if (left <= std::chrono::milliseconds::zero()) break;
            // Named: g++ 12 destroys a discarded result of co_await twice.
            const auto any =
                co_await qCoro(ScriptReplies::instance(), &ScriptReplies::answered, left);
            if (!any) break;
        }
        co_return m_answer;
    }

  private:
    QString m_token;
    std::optional<QString> m_answer;
    QMetaObject::Connection m_connection;
};

QString newToken() {
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
}

// The user's runtime folder, which only the user can read; the temporary folder without one.
QString scriptFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QDir::tempPath();
}

} // namespace

QString KWinScripting::scriptText(const Request& request, const ReplyTo& replyTo) {
    if (!isUniqueBusName(replyTo.service) || replyTo.path != replyPath || !isToken(replyTo.token))
        return {};
    QJsonArray pids;
    for (int pid : request.pids) {
        if (pid <= 1) return {};
        pids << pid;
    }
    QJsonArray windows;
    for (const QString& id : request.windows) {
        const QString canonical = canonicalWindowId(id);
        if (canonical.isEmpty()) return {};
        windows << canonical;
    }
    const QJsonObject values{
        {QStringLiteral("pids"), pids},           {QStringLiteral("windows"), windows},
        {QStringLiteral("close"), request.close}, {QStringLiteral("service"), replyTo.service},
        {QStringLiteral("path"), replyTo.path},   {QStringLiteral("iface"), replyInterface},
        {QStringLiteral("token"), replyTo.token}};
    return QStringLiteral("const request = ") +
           QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)) + u';' +
           QString::fromUtf8(scriptBody);
}

std::optional<KWinScripting::Answer> KWinScripting::parseAnswer(const QString& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject answer = document.object();
    const QJsonValue windows = answer.value(QLatin1String("windows"));
    if (!windows.isArray()) return std::nullopt;
    Answer parsed{answer.value(QLatin1String("closed")).toInt()};
    for (const QJsonValue value : windows.toArray()) {
        const QJsonObject w = value.toObject();
        const int pid = w.value(QLatin1String("pid")).toInt();
        if (pid <= 0) continue; // a window whose client is not known
        parsed.windows << Window{w.value(QLatin1String("id")).toString(),
                                 pid,
                                 w.value(QLatin1String("resourceClass")).toString(),
                                 w.value(QLatin1String("resourceName")).toString(),
                                 w.value(QLatin1String("closeable")).toBool(),
                                 w.value(QLatin1String("desktop")).toBool(),
                                 w.value(QLatin1String("question")).toBool()};
    }
    return parsed;
}

QStringList KWinScripting::scriptPaths(int id) {
    return {u'/' + QString::number(id), QStringLiteral("/Scripting/Script") + QString::number(id)};
}

QCoro::Task<bool> KWinScripting::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    owner << kwinService;
    const QDBusMessage reply = co_await kwinCall(owner);
    co_return reply.type() == QDBusMessage::ReplyMessage&& reply.arguments().value(0).toBool();
}

QCoro::Task<std::optional<KWinScripting::Answer>>
KWinScripting::run(Request request, std::chrono::milliseconds timeout) {
    const bool there = co_await available();
    if (!there) co_return std::nullopt;
    ScriptReplies* replies = ScriptReplies::instance();
    if (!replies->registered()) co_return std::nullopt;
    const ReplyTo replyTo{QDBusConnection::sessionBus().baseService(), replyPath, newToken()};
    const QString text = scriptText(request, replyTo);
    if (text.isEmpty()) co_return std::nullopt;

    QTemporaryFile file(scriptFolder() + QStringLiteral("/tarnwick-kwin-XXXXXX.js"));
    if (!file.open() || file.write(text.toUtf8()) < 0 || !file.flush()) co_return std::nullopt;
    const QString plugin = QStringLiteral("tarnwick-") + replyTo.token;
    // The messages are named first: g++ 12 cannot keep an initializer list's array alive in a
    // co_await operand.
    const QDBusMessage load =
        scriptingCall(QStringLiteral("loadScript"), QVariantList{file.fileName(), plugin});
    const QDBusMessage unload = scriptingCall(QStringLiteral("unloadScript"), QVariantList{plugin});
    const std::unique_ptr<LoadTurn> turn = co_await LoadTurn::take();
    const QDBusMessage loaded = co_await kwinCall(load);
    if (loaded.type() != QDBusMessage::ReplyMessage) co_return std::nullopt;
    const int id = loaded.arguments().value(0).toInt();
    std::optional<QString> answer;
    if (id >= 0) {
        PendingAnswer pending(replyTo.token);
        const bool started = co_await startScript(id);
        if (started) answer = co_await pending.wait(timeout);
    }
    // Unloaded whatever happened, so nothing of Tarnwick's stays in KWin.
    const QDBusMessage unloaded = co_await kwinCall(unload);
    if (unloaded.type() != QDBusMessage::ReplyMessage)
        qWarning("KWin kept a script of ours loaded");
    if (!answer) co_return std::nullopt;
    co_return parseAnswer(*answer);
}

QString KWinScripting::watchScriptText(const ReplyTo& replyTo) {
    if (!isUniqueBusName(replyTo.service) || replyTo.path != replyPath || !isToken(replyTo.token))
        return {};
    const QJsonObject values{{QStringLiteral("service"), replyTo.service},
                             {QStringLiteral("path"), replyTo.path},
                             {QStringLiteral("iface"), replyInterface},
                             {QStringLiteral("token"), replyTo.token}};
    return QStringLiteral("const request = ") +
           QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)) + u';' +
           QString::fromUtf8(watchBody);
}

KWinScripting::Watch::Watch(std::function<void()> changed)
    : m_token(newToken()), m_plugin(QStringLiteral("tarnwick-watch-") + m_token),
      m_changed(std::move(changed)) {}

KWinScripting::Watch::~Watch() {
    QObject::disconnect(m_connection);
    if (!m_loaded) return;
    // Not waited for: the program may be on its way out. KWin unloads it when the call arrives.
    QDBusMessage unload = scriptingCall(QStringLiteral("unloadScript"), QVariantList{m_plugin});
    unload.setAutoStartService(false);
    QDBusConnection::sessionBus().send(unload);
}

QCoro::Task<bool> KWinScripting::Watch::start(std::chrono::milliseconds timeout) {
    const bool there = co_await available();
    if (!there || !ScriptReplies::instance()->registered()) co_return false;
    const ReplyTo replyTo{QDBusConnection::sessionBus().baseService(), replyPath, m_token};
    const QString text = watchScriptText(replyTo);
    if (text.isEmpty()) co_return false;
    m_connection = QObject::connect(ScriptReplies::instance(), &ScriptReplies::windowsChanged,
                                    [this](const QString& token) {
                                        if (token != m_token) return;
                                        m_started = true;
                                        m_changed();
                                    });
    QTemporaryFile file(scriptFolder() + QStringLiteral("/tarnwick-kwin-XXXXXX.js"));
    if (!file.open() || file.write(text.toUtf8()) < 0 || !file.flush()) co_return false;
    const QDBusMessage load =
        scriptingCall(QStringLiteral("loadScript"), QVariantList{file.fileName(), m_plugin});
    bool run = false;
    {
        const std::unique_ptr<LoadTurn> turn = co_await LoadTurn::take();
        const QDBusMessage loaded = co_await kwinCall(load);
        if (loaded.type() != QDBusMessage::ReplyMessage) co_return false;
        const int id = loaded.arguments().value(0).toInt();
        if (id < 0) co_return false;
        m_loaded = true;
        run = co_await startScript(id);
    }
    if (!run) co_return false;
    // The file is read when the script starts: it may go once the first announcement came.
    QElapsedTimer waited;
    waited.start();
    while (!m_started) {
        const auto left = timeout - std::chrono::milliseconds(waited.elapsed());
        if (left <= std::chrono::milliseconds::zero()) break;
        const auto any =
            co_await qCoro(ScriptReplies::instance(), &ScriptReplies::windowsChanged, left);
        if (!any) break;
    }
    co_return m_started;
}

#include "KWinScripting.moc"
