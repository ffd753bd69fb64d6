// Starts a program and reports how long it took until its icon sat in the tray: the first moment
// a viewable window of the program's WM_CLASS is found inside the tray host's (trayer's) panel.
// The tray host's windows are read in-process every millisecond, so the figure carries no process
// start-up of a helper tool and the program under measurement shares the machine with almost
// nothing.
//
//   tray-watch CLASS PROGRAM [ARGUMENTS...]
//
// Prints "<milliseconds> <pid> <CPU milliseconds the program used until then>" and exits, leaving
// the program running for whoever measures it next; exits 1 (and kills the program) when no icon
// shows within 20 s. Linux and X11 only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while the tree is read; an error about one that went is no error here.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Whether the window's WM_CLASS names `instance` (null: any) and `className` (null: any).
bool HasClass(Display* display, Window window, const char* instance, const char* className)
{
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0)
        return false;
    const auto same = [](const char* wanted, const char* actual) {
        return wanted == nullptr || (actual != nullptr && std::strcmp(wanted, actual) == 0);
    };
    const bool matches = same(instance, hint.res_name) && same(className, hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return matches;
}

bool IsShown(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// The children of window, for the call's lifetime.
class Children final
{
public:
    Children(Display* display, Window window)
    {
        Window root = 0;
        Window parent = 0;
        if (XQueryTree(display, window, &root, &parent, &windows_, &count_) == 0) {
            windows_ = nullptr;
            count_ = 0;
        }
    }
    ~Children()
    {
        if (windows_ != nullptr)
            XFree(windows_);
    }
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    const Window* begin() const { return windows_; }
    const Window* end() const { return windows_ + count_; }

private:
    Window* windows_ = nullptr;
    unsigned count_ = 0;
};

// The tray host's panel: the top-level window of WM_CLASS "panel", "trayer" (trayer's other
// top-level window is "trayer", "Trayer"); 0 while there is none.
Window TrayHost(Display* display)
{
    for (const Window window : Children(display, XDefaultRootWindow(display)))
        if (HasClass(display, window, "panel", "trayer"))
            return window;
    return 0;
}

// A viewable window of class `name` below `window`. Only the tray host's few windows are read,
// so a look costs a handful of round trips to the X server.
bool FindIcon(Display* display, Window window, const char* name)
{
    for (const Window child : Children(display, window)) {
        if (HasClass(display, child, name, nullptr) && IsShown(display, child))
            return true;
        if (FindIcon(display, child, name))
            return true;
    }
    return false;
}

// CPU time the program's threads have used so far, in milliseconds: the first figure of each
// thread's schedstat (nanoseconds on a CPU). Unlike the wall time it does not grow when other
// work on the machine holds the program back.
double CpuMilliseconds(pid_t pid)
{
    double nanoseconds = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* folder = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            if (FILE* stat =
                    std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
                unsigned long long onCpu = 0;
                if (std::fscanf(stat, "%llu", &onCpu) == 1)
                    nanoseconds += static_cast<double>(onCpu);
                std::fclose(stat);
            }
        }
        closedir(folder);
    }
    return nanoseconds / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tray-watch CLASS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "tray-watch: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    const char* name = argv[1];

    const Window tray = TrayHost(display);
    if (tray == 0) {
        std::fprintf(stderr, "tray-watch: no tray host (trayer) on this display\n");
        return 2;
    }

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("tray-watch: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::perror("tray-watch: exec");
        _exit(127);
    }

    const Clock::time_point deadline = start + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (FindIcon(display, tray, name)) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("%.1f %d %.1f\n", ms, static_cast<int>(pid), CpuMilliseconds(pid));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fprintf(stderr, "tray-watch: no icon of class %s within 20 s\n", name);
    kill(pid, SIGKILL);
    return 1;
}
