// Presses keys on KWin as a keyboard would, through its fake-input Wayland protocol:
//   e2e_fake_keys CODE...   presses the keys (Linux input codes) in order, releases them in
//                           reverse: "56 62" is Alt+F4
// KWin offers the protocol only to a program whose desktop entry lists it in
// X-KDE-Wayland-Interfaces (the scenario installs one for this program).
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t Released = 0;
constexpr uint32_t Pressed = 1;
// keyboard_key came with the protocol's fourth version.
constexpr uint32_t KeysVersion = 4;

org_kde_kwin_fake_input* fakeInput = nullptr;

void announced(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
        version >= KeysVersion)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, KeysVersion));
}
void withdrawn(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{announced, withdrawn};

} // namespace

int main(int argc, char* argv[])
{
    std::vector<uint32_t> keys;
    for (int i = 1; i < argc; ++i)
        keys.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    if (keys.empty()) {
        std::fprintf(stderr, "usage: e2e_fake_keys CODE...\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "e2e_fake_keys: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(
            stderr,
            "e2e_fake_keys: the compositor offers no fake input (version %u) to this program\n",
            KeysVersion);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Quillon end-to-end tests", "presses keys");
    for (uint32_t key : keys)
        org_kde_kwin_fake_input_keyboard_key(fakeInput, key, Pressed);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        org_kde_kwin_fake_input_keyboard_key(fakeInput, *key, Released);
    // Until the compositor has them all.
    const int status = wl_display_roundtrip(display) < 0 ? 1 : 0;
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
