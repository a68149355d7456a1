#include "X11Windows.h"

#include <QByteArray>
#include <QList>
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

QList<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 64), nullptr),
        free);
    if (!r || r->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return QList<uint32_t>(values, values + xcb_get_property_value_length(r.get()) / 4);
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

// The visible windows of the process that take WM_DELETE_WINDOW.
QList<xcb_window_t> closableWindows(xcb_connection_t* c, int pid) {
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

    QList<xcb_window_t> closable;
    for (xcb_window_t window : candidates)
        if (cardinals(c, window, wmPid, XCB_ATOM_CARDINAL) == QList<uint32_t>{uint32_t(pid)} &&
            viewable(c, window) &&
            cardinals(c, window, protocols, XCB_ATOM_ATOM).contains(deleteWindow))
            closable << window;
    return closable;
}

} // namespace

bool X11Windows::hasWindowsOf(int pid) {
    if (pid <= 0) return false;
    const Connection connection = connectToDisplay();
    return connection && !closableWindows(connection.get(), pid).isEmpty();
}

bool X11Windows::closeWindowsOf(int pid) {
    if (pid <= 0) return false;
    const Connection connection = connectToDisplay();
    if (!connection) return false;
    xcb_connection_t* c = connection.get();
    const QList<xcb_window_t> windows = closableWindows(c, pid);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    QList<xcb_void_cookie_t> sent;
    for (xcb_window_t window : windows) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        sent << xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                       reinterpret_cast<const char*>(&event));
    }
    // Wait until the server has taken each request: a connection closed right after a bare
    // flush can lose the message on a busy server, and the window then never hears it.
    bool delivered = false;
    for (const xcb_void_cookie_t cookie : sent) {
        Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie), free);
        delivered = delivered || !error;
    }
    return delivered;
}
