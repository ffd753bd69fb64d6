// The end of a launch on GNOME's Wayland, against a stand-in compositor on a socket of the
// test's own (libwayland-server, written from the protocol apart from the program's client):
// one that offers gtk_shell1 gets the launch's id in set_startup_id, after it has said its
// capabilities as Mutter does; one without gtk_shell1 (KWin, sway), and no compositor at all,
// get nothing and are told apart by the answer.
#include "gui/gtk_shell_startup.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <wayland-server.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace quillon {
namespace {

const wl_interface* NoTypes[] = {nullptr, nullptr};
const wl_message GtkShellRequests[] = {
    {"get_gtk_surface", "no", NoTypes},
    {"set_startup_id", "?s", NoTypes},
};
const wl_message GtkShellEvents[] = {
    {"capabilities", "u", NoTypes},
};
const wl_interface GtkShellInterface = {"gtk_shell1", 1, 2, GtkShellRequests, 1, GtkShellEvents};

// A compositor with no outputs or surfaces, only the globals a test asks for, served on a thread
// while the program's client waits on its round trips.
class StandInCompositor
{
public:
    explicit StandInCompositor(bool offersGtkShell) : display_(wl_display_create())
    {
        socket_ = wl_display_add_socket_auto(display_);
        if (offersGtkShell)
            wl_global_create(display_, &GtkShellInterface, 1, this, &StandInCompositor::bind);
        serving_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~StandInCompositor()
    {
        stop_ = true;
        serving_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }
    StandInCompositor(const StandInCompositor&) = delete;
    StandInCompositor& operator=(const StandInCompositor&) = delete;

    const char* socket() const { return socket_; }
    std::optional<QByteArray> startupId() const
    {
        const std::lock_guard lock(mutex_);
        return startupId_;
    }

private:
    static void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
    {
        wl_resource* shell =
            wl_resource_create(client, &GtkShellInterface, static_cast<int>(version), id);
        static const void* const handlers[] = {reinterpret_cast<const void*>(&getGtkSurface),
                                               reinterpret_cast<const void*>(&setStartupId)};
        wl_resource_set_implementation(shell, handlers, data, nullptr);
        wl_resource_post_event(shell, 0, 0u); // capabilities: none
    }
    static void getGtkSurface(wl_client*, wl_resource* shell, std::uint32_t, wl_resource*)
    {
        wl_resource_post_error(shell, 0, "the stand-in has no surfaces");
    }
    static void setStartupId(wl_client*, wl_resource* shell, const char* startupId)
    {
        auto* self = static_cast<StandInCompositor*>(wl_resource_get_user_data(shell));
        const std::lock_guard lock(self->mutex_);
        self->startupId_ = QByteArray(startupId ? startupId : "(null)");
    }

    wl_display* display_;
    const char* socket_ = nullptr;
    std::thread serving_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<QByteArray> startupId_;
};

enum class Compositor { None, WithoutGtkShell, WithGtkShell };

struct EndCase
{
    const char* name;
    Compositor compositor;
    bool told;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class GtkShellStartup : public ::testing::TestWithParam<EndCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid());
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        savedDisplay_ = qgetenv("WAYLAND_DISPLAY");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        qputenv("WAYLAND_DISPLAY", savedDisplay_);
    }

private:
    QTemporaryDir runtime_;
    QByteArray savedRuntime_;
    QByteArray savedDisplay_;
};

TEST_P(GtkShellStartup, TellsTheLaunchsIdToACompositorWithGtkShellOnly)
{
    const EndCase& c = GetParam();
    // A GNOME launch's id, with the blanks and quotes no id should be mangled over.
    const QByteArray id = "gnome-shell/Quillon Control/4242-0-host_TIME17 \"quoted\"";
    if (c.compositor == Compositor::None) {
        qputenv("WAYLAND_DISPLAY", "wayland-nobody-here");
        EXPECT_FALSE(completeStartupOnGtkShell(id));
        return;
    }
    StandInCompositor compositor(c.compositor == Compositor::WithGtkShell);
    ASSERT_NE(compositor.socket(), nullptr);
    qputenv("WAYLAND_DISPLAY", compositor.socket());
    EXPECT_EQ(completeStartupOnGtkShell(id), c.told);
    // The client's second round trip ends only after the compositor handled the request.
    EXPECT_EQ(compositor.startupId(), c.told ? std::optional(id) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, GtkShellStartup,
                         ::testing::Values(EndCase{"gnome", Compositor::WithGtkShell, true},
                                           EndCase{"kwin_or_sway", Compositor::WithoutGtkShell,
                                                   false},
                                           EndCase{"no_compositor", Compositor::None, false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace quillon
