// Starts "Orvel Standalone" on the X display of $DISPLAY (a virtual one under CTest), waits for
// its window to show, checks that it holds the editor (960 x 660 or more) and that the editor has
// renamed it "Orvel", asks it to close the way a window manager does (WM_DELETE_WINDOW), and
// checks that it quits with status 0 after writing its settings file.
//
// Usage: standalone_smoke_test <path of Orvel Standalone>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

int fail(const char* message)
{
    std::fprintf(stderr, "standalone smoke test: %s\n", message);
    return 1;
}

// Without a window manager nothing else tidies up after X errors; a window that vanishes
// between listing and querying is not a failure.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::string titleOf(Display* display, Window window)
{
    // JUCE writes WM_NAME as UTF8_STRING, which XFetchName does not read: take the raw bytes.
    XTextProperty property{};
    std::string title;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

bool hasTitle(Display* display, Window window)
{
    // The program's window is titled "Tarn"; its editor renames it "Orvel".
    const auto title = titleOf(display, window);
    return title == "Tarn" || title == "Orvel";
}

Window findShownWindow(Display* display, Window parent)
{
    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0)
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes{};
        if (hasTitle(display, children[i]) && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.width > 0 && attributes.height > 0)
            found = children[i];
        else
            found = findShownWindow(display, children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

void askToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Returns true when the child ended within the time; status receives its wait status.
bool waitForExit(pid_t child, std::chrono::seconds limit, int& status)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline)
    {
        if (waitpid(child, &status, WNOHANG) == child)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return fail("usage: standalone_smoke_test <program>");
    if (std::getenv("DISPLAY") == nullptr)
        return fail("no DISPLAY (run under xvfb-run)");

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return fail("cannot open the X display");
    XSetErrorHandler(ignoreXErrors);

    // JUCE only looks up the window-manager protocol atoms, it does not create them; on a bare
    // virtual display with no window manager they would not exist, and the window would never
    // announce WM_DELETE_WINDOW. A window manager creates them: so do we, before the start.
    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
        XInternAtom(display, name, False);
    XSync(display, False);

    // A fresh home folder: the program starts as on a new machine and its settings file is ours.
    char homeTemplate[] = "/tmp/orvel-smoke-XXXXXX";
    const char* home = mkdtemp(homeTemplate);
    if (home == nullptr)
        return fail("cannot create a temporary home folder");
    const std::filesystem::path homePath(home);

    const pid_t child = fork();
    if (child == 0)
    {
        setenv("HOME", home, 1);
        execl(argv[1], argv[1], (char*) nullptr);
        std::perror("exec");
        _exit(127);
    }

    int result = 0;
    int status = 0;
    Window window = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);

    while (window == 0 && Clock::now() < deadline)
    {
        if (waitpid(child, &status, WNOHANG) == child)
        {
            result = fail("the program ended before showing its window");
            break;
        }
        window = findShownWindow(display, DefaultRootWindow(display));
        if (window == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    if (result == 0 && window == 0)
        result = fail("no window titled Tarn appeared within 30 s");

    if (result == 0)
    {
        // The editor posts the rename once the window exists; give it a few seconds.
        const auto renameDeadline = Clock::now() + std::chrono::seconds(10);
        XWindowAttributes attributes{};
        bool ready = false;
        while (!ready && Clock::now() < renameDeadline)
        {
            ready = titleOf(display, window) == "Orvel" && XGetWindowAttributes(display, window, &attributes) != 0 &&
                    attributes.width >= 960 && attributes.height >= 660;
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ready)
            result = fail("the window was not renamed Orvel or does not hold the 960 x 660 editor");
    }

    if (result == 0)
    {
        // Let it finish starting up (device set-up, first paint) before asking it to quit.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        askToClose(display, window);

        if (!waitForExit(child, std::chrono::seconds(20), status))
            result = fail("the program did not quit within 20 s of being asked");
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = fail("the program did not quit cleanly (non-zero status or signal)");
        else
        {
            const auto settings = readFile(homePath / ".config" / "Tarn.settings");
            if (settings.find("filterState") == std::string::npos)
                result = fail("the settings file ~/.config/Tarn.settings holds no filterState");
        }
    }

    if (result != 0 && waitpid(child, &status, WNOHANG) == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }

    XCloseDisplay(display);
    std::error_code ignored;
    std::filesystem::remove_all(homePath, ignored);
    if (result == 0)
        std::printf(
            "standalone smoke test: window shown with the editor, renamed, closed on request, settings written\n");
    return result;
}
