#include "gui/gtk_shell_startup.h"

#include <wayland-client.h>

#include <cstring>

namespace quillon {
namespace {

// gtk_shell1 as far as the panel uses it, written out as wayland-scanner would: the requests up
// to set_startup_id (the only one sent) and the one event, which Mutter sends on binding and
// which must be known to be read. Version 1 has both.
// wl_message wants its types writable, though nothing writes them.
const wl_interface* NoTypes[] = {nullptr, nullptr};
const wl_message GtkShellRequests[] = {
    {"get_gtk_surface", "no", NoTypes},
    {"set_startup_id", "?s", NoTypes},
};
const wl_message GtkShellEvents[] = {
    {"capabilities", "u", NoTypes},
};
const wl_interface GtkShellInterface = {"gtk_shell1", 1, 2, GtkShellRequests, 1, GtkShellEvents};
constexpr std::uint32_t SetStartupId = 1;

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t)
{
    auto** shell = static_cast<wl_proxy**>(data);
    if (!*shell && std::strcmp(interface, GtkShellInterface.name) == 0)
        *shell = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &GtkShellInterface, 1));
}

void onGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener = {onGlobal, onGlobalRemoved};

} // namespace

bool completeStartupOnGtkShell(const QByteArray& startupId)
{
    // A connection of the panel's own, not Qt's: Qt 6.4 offers its display only through private
    // headers, and the message needs no surface. It lasts two round trips with the compositor
    // Qt's own window waits on anyway.
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_proxy* shell = nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &shell);
    bool done = false;
    if (wl_display_roundtrip(display) >= 0 && shell) {
        wl_proxy_marshal_flags(shell, SetStartupId, nullptr, wl_proxy_get_version(shell), 0,
                               startupId.constData());
        done = wl_display_roundtrip(display) >= 0;
    }
    if (shell)
        wl_proxy_destroy(shell);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return done;
}

} // namespace quillon
