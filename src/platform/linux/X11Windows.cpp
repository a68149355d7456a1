#include "X11Windows.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr),
        free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QList<xcb_window_t> children(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr),
                                       free);
    if (!tree) return {};
    const xcb_window_t* list = xcb_query_tree_children(tree.get());
    return QList<xcb_window_t>(list, list + xcb_query_tree_children_length(tree.get()));
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, uint32_t length) {
    return {
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, length), nullptr),
        free};
}

QList<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                          xcb_atom_t type) {
    const auto r = property(c, window, name, type, 1024);
    if (!r || r->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return QList<uint32_t>(values, values + xcb_get_property_value_length(r.get()) / 4);
}

// WM_CLASS: instance and class, each ended by a NUL.
QList<QByteArray> wmClass(xcb_connection_t* c, xcb_window_t window) {
    const auto r = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    if (!r || r->format != 8) return {};
    const QByteArray text(static_cast<const char*>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    return text.split('\0');
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), free);
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A connection to the session's X display, or nothing where there is none.
Connection connectToDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return {nullptr, xcb_disconnect};
    Connection connection(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return {nullptr, xcb_disconnect};
    return connection;
}

xcb_window_t firstRoot(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

struct QuestionAtoms {
    xcb_atom_t dialog, normal, state, modal;
};

bool isQuestion(xcb_connection_t* c, xcb_window_t window, const QList<uint32_t>& types,
                const QuestionAtoms& atoms) {
    if (types.contains(atoms.dialog)) return true;
    if (cardinals(c, window, atoms.state, XCB_ATOM_ATOM).contains(atoms.modal)) return true;
    // A transient window without a type is a dialog (EWMH); a transient utility window, toolbar
    // or menu asks nothing.
    const QList<uint32_t> owner = cardinals(c, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    const bool transient = !owner.isEmpty() && owner.first() != XCB_WINDOW_NONE;
    return transient && std::all_of(types.begin(), types.end(),
                                    [&](uint32_t type) { return type == atoms.normal; });
}

QList<X11Windows::Window> clientWindows(xcb_connection_t* c) {
    const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    if (!wmPid || !protocols || !deleteWindow) return {};

    // Top-level windows, and one level below them where a window manager reparents.
    QList<xcb_window_t> candidates;
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem;
         xcb_screen_next(&s))
        for (xcb_window_t top : children(c, s.data->root))
            candidates << top << children(c, top);

    const xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
    const QList<uint32_t> desktopTypes{atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP"),
                                       atom(c, "_NET_WM_WINDOW_TYPE_DOCK")};
    const QuestionAtoms question{atom(c, "_NET_WM_WINDOW_TYPE_DIALOG"),
                                 atom(c, "_NET_WM_WINDOW_TYPE_NORMAL"), atom(c, "_NET_WM_STATE"),
                                 atom(c, "_NET_WM_STATE_MODAL")};

    QList<X11Windows::Window> windows;
    for (xcb_window_t window : candidates) {
        const QList<uint32_t> pid = cardinals(c, window, wmPid, XCB_ATOM_CARDINAL);
        if (pid.size() != 1 || pid.first() == 0 || !viewable(c, window)) continue;
        const QList<uint32_t> types = cardinals(c, window, windowType, XCB_ATOM_ATOM);
        const QList<QByteArray> names = wmClass(c, window);
        windows << X11Windows::Window{
            window,
            int(pid.first()),
            QString::fromLocal8Bit(names.value(0)),
            QString::fromLocal8Bit(names.value(1)),
            cardinals(c, window, protocols, XCB_ATOM_ATOM).contains(deleteWindow),
            std::any_of(types.begin(), types.end(),
                        [&](uint32_t type) { return desktopTypes.contains(type); }),
            isQuestion(c, window, types, question)};
    }
    return windows;
}

// Whether a window manager runs (its check window names itself) that lists _NET_CLOSE_WINDOW.
bool managerCloses(xcb_connection_t* c) {
    const xcb_window_t root = firstRoot(c);
    const QList<uint32_t> check =
        cardinals(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != 1) return false;
    // A check window left behind by a window manager that has ended no longer names itself.
    if (cardinals(c, check.first(), atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW) != check)
        return false;
    return cardinals(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM)
        .contains(atom(c, "_NET_CLOSE_WINDOW"));
}

xcb_void_cookie_t sendClientMessage(xcb_connection_t* c, xcb_window_t to, xcb_window_t about,
                                    xcb_atom_t type, uint32_t first, uint32_t second,
                                    uint32_t mask) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = type;
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    return xcb_send_event_checked(c, 0, to, mask, reinterpret_cast<const char*>(&event));
}

} // namespace

QList<X11Windows::Window> X11Windows::list() {
    const Connection connection = connectToDisplay();
    return connection ? clientWindows(connection.get()) : QList<Window>{};
}

bool X11Windows::windowManagerCloses() {
    const Connection connection = connectToDisplay();
    return connection && managerCloses(connection.get());
}

int X11Windows::close(const QList<Window>& windows) {
    const Connection connection = connectToDisplay();
    if (!connection) return 0;
    xcb_connection_t* c = connection.get();
    const bool throughManager = managerCloses(c);
    const xcb_atom_t netClose = atom(c, "_NET_CLOSE_WINDOW");
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    // Only windows that still are what was listed: an id may have been given to another window.
    const QList<Window> current = clientWindows(c);
    QList<xcb_void_cookie_t> sent;
    for (const Window& window : windows) {
        if (!window.closable || window.desktopSurface || !current.contains(window)) continue;
        if (throughManager)
            // Source indication 2: asked for by the user through a pager or task bar.
            sent << sendClientMessage(c, firstRoot(c), window.id, netClose, XCB_CURRENT_TIME, 2,
                                      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                          XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
        else
            sent << sendClientMessage(c, window.id, window.id, protocols, deleteWindow,
                                      XCB_CURRENT_TIME, XCB_EVENT_MASK_NO_EVENT);
    }
    // Wait until the server has taken each request: a connection closed right after a bare
    // flush can lose the message on a busy server, and the window then never hears it.
    int asked = 0;
    for (const xcb_void_cookie_t cookie : sent) {
        const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie), free);
        if (!error) ++asked;
    }
    return asked;
}

QList<X11Windows::Window> X11Windows::windowsOf(int pid) {
    if (pid <= 0) return {};
    QList<Window> own;
    for (const Window& window : list())
        if (window.pid == pid && window.closable && !window.desktopSurface) own << window;
    return own;
}

bool X11Windows::closeWindowsOf(int pid) {
    return close(windowsOf(pid)) > 0;
}

bool X11Windows::hasWindowsOf(int pid) {
    return !windowsOf(pid).isEmpty();
}
