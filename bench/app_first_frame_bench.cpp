// SPDX-License-Identifier: MIT
// The real app's start, seen from outside on an X server (Xvfb): starts the command
// given, finds its top-level window by title, and stamps when it is mapped and when its
// pixels first hold a painted frame; then the app's resident memory once idle and the
// CPU it takes over the idle time. The app itself is not touched.
//
//   bench_app_first_frame TITLE IDLE_SECONDS COMMAND [ARGS...]
//
// "Painted" is the first image of the window with at least 16 distinct colours: a
// window only cleared by the server (or by Qt to its background) has one or two.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

extern char** environ;

namespace {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The window's WM_NAME, whatever its encoding (Qt writes it as UTF8_STRING, which
// XFetchName does not return).
std::string titleOf(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success || !data)
        return {};
    std::string title(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
    XFree(data);
    return title;
}

// The viewable top-level window with that title, or 0; with `titles`, every viewable
// top-level window's title is added to it.
Window findWindow(Display* display, const char* title, std::string* titles = nullptr)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)
            || attributes.map_state != IsViewable)
            continue;
        const std::string name = titleOf(display, children[i]);
        if (titles)
            *titles += " \"" + name + "\"";
        if (name == title)
            found = children[i];
    }
    XFree(children);
    return found;
}

int distinctColours(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return 0;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    std::unordered_set<unsigned long> colours;
    for (int y = 0; y < image->height && colours.size() < 16; y += 2)
        for (int x = 0; x < image->width && colours.size() < 16; x += 2)
            colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return int(colours.size());
}

// utime + stime of a process, in seconds.
double cpuOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int index = 3; index < 14 && rest >> field; ++index) {
    }
    unsigned long long user = 0, system = 0;
    rest >> user >> system;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

std::string statusLine(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return line;
    return field + ": ?";
}

} // namespace

int main(int argc, char** argv)
{
    // Without a command (as tools/bench runs every benchmark) there is nothing to measure.
    if (argc < 4) {
        std::printf("usage: %s TITLE IDLE_SECONDS COMMAND [ARGS...] (nothing measured)\n",
                    argv[0]);
        return 0;
    }
    const char* title = argv[1];
    const int idleSeconds = std::max(1, std::atoi(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }

    const double start = monotonicSeconds();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[3], nullptr, nullptr, argv + 3, environ) != 0) {
        std::perror("posix_spawnp");
        return 1;
    }
    Window window = 0;
    double mapped = 0, painted = 0;
    while (!painted && monotonicSeconds() - start < 30) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::printf("the app ended before its window painted\n");
            return 1;
        }
        if (!window) {
            window = findWindow(display, title);
            if (window)
                mapped = monotonicSeconds();
        }
        if (window && distinctColours(display, window) >= 16)
            painted = monotonicSeconds();
        else
            usleep(500);
    }
    if (!painted) {
        std::string titles;
        findWindow(display, title, &titles);
        std::printf("no painted window titled \"%s\" within 30 s; viewable windows:%s\n",
                    title, titles.c_str());
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    std::printf("spawn -> window mapped: %.1f ms; spawn -> painted frame on screen: %.1f ms\n",
                (mapped - start) * 1e3, (painted - start) * 1e3);

    sleep(1);
    std::printf("idle: %s; %s\n", statusLine(pid, "VmRSS").c_str(),
                statusLine(pid, "RssAnon").c_str());
    const double cpuBefore = cpuOf(pid);
    const double wallBefore = monotonicSeconds();
    sleep(unsigned(idleSeconds));
    const double cpu = cpuOf(pid) - cpuBefore;
    const double wall = monotonicSeconds() - wallBefore;
    std::printf("idle: CPU %.0f ms over %.2f s = %.2f %% (/proc/<pid>/stat, 10 ms ticks)\n",
                cpu * 1e3, wall, 100 * cpu / wall);

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);
    return 0;
}
