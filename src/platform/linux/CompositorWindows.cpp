#include "CompositorWindows.h"

#include "KWinScripting.h"
#include "SwayIpc.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <chrono>

// Switched on with QT_LOGGING_RULES="tarnwick.compositor.debug=true".
Q_LOGGING_CATEGORY(compositorLog, "tarnwick.compositor", QtWarningMsg)

namespace {

// A local compositor answers at once; KWin's script gets a moment to run.
constexpr std::chrono::milliseconds swayAnswer{2000};
constexpr std::chrono::milliseconds kwinAnswer{3000};
// KWin announces nothing over the bus: its windows are read again after this long, as the X11
// windows are.
constexpr qint64 kwinFreshMs = 1000;

QList<CompositorWindows::Window> fromSway(const QList<SwayIpc::Window>& views) {
    QList<CompositorWindows::Window> windows;
    // A view's kill is a close request: every view can be asked.
    for (const SwayIpc::Window& view : views)
        windows << CompositorWindows::Window{
            QString::number(view.id), view.pid, view.appId, view.appId, true, false};
    return windows;
}

QList<CompositorWindows::Window> fromKWin(const QList<KWinScripting::Window>& clients) {
    QList<CompositorWindows::Window> windows;
    for (const KWinScripting::Window& client : clients)
        windows << CompositorWindows::Window{client.id,           client.pid,
                                             client.resourceName, client.resourceClass,
                                             client.closeable,    client.desktopSurface,
                                             client.question};
    return windows;
}

} // namespace

std::shared_ptr<CompositorWindows> CompositorWindows::forSession() {
    return make(SwayIpc::socketPath(), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

std::shared_ptr<CompositorWindows> CompositorWindows::make(QString swaySocket, bool kwin) {
    const Kind kind = !swaySocket.isEmpty() ? Kind::sway : kwin ? Kind::kwin : Kind::none;
    std::shared_ptr<CompositorWindows> made(new CompositorWindows(kind, std::move(swaySocket)));
    if (kind == Kind::sway) made->subscribe();
    if (kind == Kind::kwin) watchKWin(made);
    if (kind != Kind::none) made->readSoon();
    return made;
}

CompositorWindows::CompositorWindows(Kind kind, QString swaySocket)
    : m_kind(kind), m_swaySocket(std::move(swaySocket)) {}

CompositorWindows::~CompositorWindows() = default;

void CompositorWindows::subscribe() {
    m_announcements = std::make_unique<QLocalSocket>();
    QLocalSocket* socket = m_announcements.get();
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket] {
        socket->write(SwayIpc::frame(SwayIpc::Type::subscribe, R"(["window"])"));
    });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this] { takeAnnouncements(); });
    // sway has gone, and its windows with it.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this] { m_windows.clear(); });
    socket->connectToServer(m_swaySocket);
}

QCoro::Task<> CompositorWindows::watchKWin(std::shared_ptr<CompositorWindows> self) {
    CompositorWindows* windows = self.get();
    self->m_watchPending = true;
    // A watch that did not start (KWin not yet on the bus) is unloaded before the next try.
    self->m_kwinWatch.reset();
    self->m_kwinWatch = std::make_unique<KWinScripting::Watch>([windows] { windows->readSoon(); });
    const bool watching = co_await self->m_kwinWatch->start(kwinAnswer);
    if (!watching) qCDebug(compositorLog) << "KWin tells nothing of its windows coming and going";
    self->m_watchPending = false;
}

bool CompositorWindows::followsAnnouncements() const {
    if (m_kind == Kind::sway)
        return m_announcements && m_announcements->state() == QLocalSocket::ConnectedState;
    return m_kind == Kind::kwin && m_kwinWatch && m_kwinWatch->started();
}

void CompositorWindows::takeAnnouncements() {
    m_announced += m_announcements->readAll();
    bool announced = false;
    for (;;) {
        bool damaged = false;
        const auto message = SwayIpc::takeMessage(m_announced, damaged);
        if (damaged) {
            // Not sway's protocol: nothing more is taken from it.
            m_announced.clear();
            m_announcements->abort();
            return;
        }
        if (!message) break;
        announced = announced || (message->type & SwayIpc::eventBit);
    }
    if (announced) readSoon();
}

void CompositorWindows::readSoon() {
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    readInBackground(shared_from_this());
}

QCoro::Task<> CompositorWindows::readInBackground(std::shared_ptr<CompositorWindows> self) {
    co_await self->read();
}

QList<CompositorWindows::Window> CompositorWindows::windows() {
    const bool stale = !m_read.isValid() || m_read.elapsed() > kwinFreshMs;
    if (m_kind != Kind::none && !followsAnnouncements() && stale) {
        // KWin may have come to the bus since the last try.
        if (m_kind == Kind::kwin && !m_watchPending) watchKWin(shared_from_this());
        if (!m_reading) readSoon();
    }
    return m_windows;
}

QCoro::Task<> CompositorWindows::read() {
    const auto self = shared_from_this(); // kept while the compositor answers
    const bool wasReading = m_reading;
    m_reading = true;
    do {
        m_readAgain = false;
        // A compositor that did not answer leaves the windows as they were last read.
        std::optional<QList<Window>> found;
        // Arguments are named: g++ 12 destroys some temporaries of a co_await operand twice.
        if (m_kind == Kind::sway) {
            const QByteArray none;
            const auto tree =
                co_await SwayIpc::request(m_swaySocket, SwayIpc::Type::getTree, none, swayAnswer);
            if (tree) found = fromSway(SwayIpc::windowsOfTree(*tree));
        } else if (m_kind == Kind::kwin) {
            const KWinScripting::Request everyWindow;
            const auto answer = co_await KWinScripting::run(everyWindow, kwinAnswer);
            if (answer) found = fromKWin(answer->windows);
        }
        if (found) m_windows = *found;
        qCDebug(compositorLog) << (found ? found->size() : -1) << "windows read";
    } while (m_readAgain);
    if (!wasReading) m_reading = false;
    m_read.start();
}

QCoro::Task<bool> CompositorWindows::close(QList<Window> windows) {
    const auto self = shared_from_this();
    QList<int> pids;
    for (const Window& window : windows)
        if (!pids.contains(window.pid)) pids << window.pid;
    bool asked = false;
    if (m_kind == Kind::sway) {
        for (int pid : pids) {
            const QByteArray command = SwayIpc::closeProcessCommand(pid);
            if (command.isEmpty()) continue;
            const auto answer = co_await SwayIpc::request(m_swaySocket, SwayIpc::Type::runCommand,
                                                          command, swayAnswer);
            if (answer && SwayIpc::succeeded(*answer)) asked = true;
            qCDebug(compositorLog) << "sway asked to close the windows of" << pid << ":"
                                   << (answer ? *answer : QByteArray("no answer"));
        }
    } else if (m_kind == Kind::kwin && !windows.isEmpty()) {
        KWinScripting::Request request{pids, {}, true};
        for (const Window& window : windows)
            request.windows << window.id;
        const auto answer = co_await KWinScripting::run(request, kwinAnswer);
        asked = answer && answer->closed > 0;
        qCDebug(compositorLog) << "KWin asked to close the windows of" << pids << ":"
                               << (answer ? answer->closed : -1) << "closed";
    }
    if (!asked) qCWarning(compositorLog) << "no window of" << pids << "could be asked to close";
    co_return asked;
}

QList<X11Windows::Window> CompositorWindows::asX11(const QList<Window>& windows) {
    QList<X11Windows::Window> listed;
    for (const Window& window : windows)
        listed << X11Windows::Window{0,
                                     window.pid,
                                     window.instance,
                                     window.className,
                                     window.closable,
                                     window.desktopSurface,
                                     window.question};
    return listed;
}
