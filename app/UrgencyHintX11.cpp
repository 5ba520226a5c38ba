#include "UrgencyHint.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// WM_HINTS is nine 32-bit words, flags first (ICCCM 4.1.2.4).
constexpr std::uint32_t WmHintsWords = 9;
constexpr std::uint32_t XUrgencyHint = 1U << 8;
} // namespace

void UrgencyHint::set(const QWidget &window, bool urgent)
{
    // Other platforms may offer the interface too (offscreen does, for its
    // GLX), without an X11 window behind the widget.
    if (QGuiApplication::platformName() != u"xcb"_s)
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const QWindow *handle = window.windowHandle();
    xcb_connection_t *const connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || handle == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(handle->winId());
    // Qt keeps its own hints there (input, window group): only the one flag changes.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, WmHintsWords);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    std::array<std::uint32_t, WmHintsWords> hints{};
    if (reply && reply->format == 32) {
        const auto words =
            std::min<std::size_t>(static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))
                                      / sizeof(std::uint32_t),
                                  WmHintsWords);
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), words * sizeof(std::uint32_t));
    }
    const std::uint32_t flags = urgent ? hints[0] | XUrgencyHint : hints[0] & ~XUrgencyHint;
    if (flags == hints[0])
        return;
    hints[0] = flags;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        WmHintsWords, hints.data());
    xcb_flush(connection);
}
