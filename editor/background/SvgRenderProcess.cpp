#include "editor/background/SvgRenderProcess.h"

#include "editor/background/BackgroundImageReader.h"
#include "processor/files/WellFormedUtf8.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
extern char** environ;
#endif

namespace
{
using Clock = std::chrono::steady_clock;

// The helper's answer taken in as it arrives: the header first, then the pixels straight into
// the picture, then the trailer. Anything but a header within the cap followed by exactly its
// pixels and the trailer is bad.
class Answer
{
public:
    // False once the answer can no longer be a whole picture.
    bool take(const char* bytes, std::size_t count)
    {
        while (count > 0 && good)
        {
            if (headerSeen < SvgRenderProcess::headerBytes)
            {
                const auto n = std::min(count, SvgRenderProcess::headerBytes - headerSeen);
                std::memcpy(header + headerSeen, bytes, n);
                headerSeen += n;
                bytes += n;
                count -= n;
                if (headerSeen == SvgRenderProcess::headerBytes)
                    good = startPicture();
                continue;
            }
            if (received < total)
            {
                const auto row = received / rowBytes, column = received % rowBytes;
                const auto n = std::min(count, rowBytes - column);
                std::memcpy(pixels->getLinePointer(static_cast<int>(row)) + column, bytes, n);
                received += n;
                bytes += n;
                count -= n;
                continue;
            }
            if (trailerSeen + count > sizeof(SvgRenderProcess::trailer) ||
                std::memcmp(SvgRenderProcess::trailer + trailerSeen, bytes, count) != 0)
                return good = false;
            trailerSeen += count;
            count = 0;
        }
        return good;
    }

    bool whole() const
    {
        return good && headerSeen == SvgRenderProcess::headerBytes && received == total &&
               trailerSeen == sizeof(SvgRenderProcess::trailer);
    }

    juce::Image picture()
    {
        pixels.reset();
        return image;
    }

private:
    bool startPicture()
    {
        if (std::memcmp(header, SvgRenderProcess::magic, sizeof(SvgRenderProcess::magic)) != 0)
            return false;
        std::uint32_t width = 0, height = 0;
        std::memcpy(&width, header + sizeof(SvgRenderProcess::magic), 4);
        std::memcpy(&height, header + sizeof(SvgRenderProcess::magic) + 4, 4);
        if (width < 1 || height < 1 || width > BackgroundImageReader::maxSide ||
            height > BackgroundImageReader::maxSide)
            return false;
        image = juce::Image(juce::Image::ARGB, static_cast<int>(width), static_cast<int>(height), false);
        pixels = std::make_unique<juce::Image::BitmapData>(image, juce::Image::BitmapData::writeOnly);
        rowBytes = std::size_t(width) * 4;
        total = rowBytes * height;
        return true;
    }

    char header[SvgRenderProcess::headerBytes] = {};
    std::size_t headerSeen = 0, rowBytes = 0, total = 0, received = 0, trailerSeen = 0;
    bool good = true;
    juce::Image image;
    std::unique_ptr<juce::Image::BitmapData> pixels;
};

SvgRenderProcess::Result refused(const juce::String& why)
{
    return {{}, why};
}

// The helper's arguments after its program name.
juce::StringArray helperArguments(const SvgBackgroundReader::View& view, const SvgRenderProcess::Limits& bounds)
{
    juce::StringArray arguments{"--memory-mb", juce::String(bounds.memoryMb), "--cpu-seconds",
                                juce::String(bounds.cpuSeconds)};
    if (!view.isOwnSize())
        arguments.addArray({"--view", juce::String(view.width), juce::String(view.height),
                            juce::String(view.minAspect, 6), juce::String(view.maxAspect, 6)});
    arguments.add("-");
    return arguments;
}

#if !JUCE_WINDOWS
struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// The helper runs as the leader of a process group of its own; ending the group ends whatever
// it started too (as long as that stayed in the group).
class Helper
{
public:
    explicit Helper(pid_t pid) : pid(pid) {}
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { end(); }

    // Whether the leader has exited; its status, when it can still be had, in `status`.
    // Polls without taking the status away (the group's id stays reserved while the leader is
    // unreaped, so ending the group afterwards cannot hit an unrelated process).
    bool exited()
    {
        if (state != running)
            return true;
        siginfo_t info{};
        const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == 0)
            return false;
        if (waited == 0)
        {
            state = exitedWithStatus;
            status = info.si_code == CLD_EXITED ? info.si_status : -1;
        }
        else if (errno != EINTR)
            state = exitedStatusLost; // reaped by the host (SIGCHLD ignored, or its own handler)
        return state != running;
    }

    // 0 when the leader exited normally with 0; -1 when its status was lost (the trailer
    // decides); anything else is a failure. After exited() returned true.
    int exitStatus() const { return state == exitedStatusLost ? -1 : (status == 0 ? 0 : 1); }

    // Ends every process of the group and reaps the leader. Waits only for processes killed.
    void end()
    {
        if (state == reaped)
            return;
        ::kill(-pid, SIGKILL);
        if (state != exitedStatusLost)
        {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR)
            {
            }
        }
        state = reaped;
    }

private:
    enum State
    {
        running,
        exitedWithStatus,
        exitedStatusLost,
        reaped
    };
    pid_t pid;
    State state = running;
    int status = 0;
};
#endif
} // namespace

#if JUCE_WINDOWS
juce::File SvgRenderProcess::helperBesideThisModule()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&SvgRenderProcess::helperBesideThisModule), &module))
        return {};
    std::vector<wchar_t> path(MAX_PATH);
    for (;;)
    {
        const auto length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return juce::File(juce::String(path.data())).getSiblingFile(helperName);
        path.resize(path.size() * 2);
    }
}
#else
juce::File SvgRenderProcess::helperBesideThisModule()
{
    // The module holding this very function: the plug-in's shared object when it is linked into
    // the plug-in (its link map entry names it), else the program itself (whose entry is unnamed).
    Dl_info info{};
    link_map* map = nullptr;
    juce::String module;
    if (::dladdr1(reinterpret_cast<void*>(&SvgRenderProcess::helperBesideThisModule), &info,
                  reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
    {
        // A folder name need not be UTF-8 here: one that is not names no helper.
        module = WellFormedUtf8::toString(map->l_name, std::strlen(map->l_name)).value_or(juce::String());
    }
    else
    {
        char path[PATH_MAX + 1] = {};
        const auto length = ::readlink("/proc/self/exe", path, PATH_MAX);
        if (length <= 0)
            return {};
        module = WellFormedUtf8::toString(path, static_cast<size_t>(length)).value_or(juce::String());
    }
    if (!juce::File::isAbsolutePath(module))
        return {};
    return juce::File(module).getSiblingFile(helperName);
}
#endif

#if !JUCE_WINDOWS
SvgRenderProcess::Result SvgRenderProcess::draw(const char* data, std::size_t size,
                                                const SvgBackgroundReader::View& view, const Limits& bounds,
                                                const StopSignal* stop) const
{
    const auto backstop = Clock::now() + std::chrono::milliseconds(bounds.backstopMs);
    const auto stopped = [stop] { return stop != nullptr && stop->raised(); };
    if (helper == juce::File() || !helper.existsAsFile())
        return refused("no " + juce::String(helperName) + " beside the program (" + helper.getFullPathName() + ")");

    // The text reaches the helper as its standard input, a file in memory: nothing is left on
    // disk, and the helper reads it whatever it takes without this process writing to a pipe.
    Descriptor input(::memfd_create("orvel-svg-background", MFD_CLOEXEC));
    if (input.fd < 0 || !writeAll(input.fd, data, size) || ::lseek(input.fd, 0, SEEK_SET) != 0)
        return refused("no memory file for the drawing");
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return refused("no pipe for the helper");
    Descriptor output(ends[0]), helperOutput(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, helperOutput.fd, 1);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // Whatever the host left open without close-on-exec stays with the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // A host may block or ignore signals; the helper starts with none blocked or ignored, in a
    // process group of its own (0: its own id), which is ended with it.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const auto program = helper.getFullPathName().toStdString();
    std::vector<std::string> texts{program};
    for (const auto& argument : helperArguments(view, bounds))
        texts.push_back(argument.toStdString());
    std::vector<char*> arguments;
    for (auto& text : texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return refused("could not start " + juce::String(helperName));
    Helper running(pid);
    helperOutput.reset();
    input.reset();
    ::fcntl(output.fd, F_SETFL, ::fcntl(output.fd, F_GETFL) | O_NONBLOCK);

    Answer answer;
    std::vector<char> chunk(1 << 16);
    // Read until the output ends, or until the helper has exited and its output is drained (a
    // child it left behind may hold the output open): then its group is ended.
    bool exited = false;
    for (bool ended = false; !ended;)
    {
        if (stopped())
            return refused("stopped");
        if (millisecondsLeft(backstop) == 0)
            return refused("the helper passed its wall-clock backstop");
        exited = exited || running.exited();
        pollfd ready[2] = {{output.fd, POLLIN, 0}, {stop != nullptr ? stop->descriptor() : -1, POLLIN, 0}};
        // Short waits while the helper runs, to notice its exit; none once it has exited.
        const int polled = ::poll(ready, 2, exited ? 0 : std::min(millisecondsLeft(backstop), 20));
        if (polled < 0 && errno != EINTR)
            return refused("waiting for the helper failed");
        for (;;)
        {
            const auto n = ::read(output.fd, chunk.data(), chunk.size());
            if (n > 0)
            {
                if (!answer.take(chunk.data(), static_cast<std::size_t>(n)))
                    return refused("the helper's answer is no picture within the cap");
                continue;
            }
            if (n == 0)
                ended = true;
            else if (errno == EINTR)
                continue;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                return refused("reading the helper's answer failed");
            else if (exited)
                ended = true; // drained, and no more will come from the helper itself
            break;
        }
    }

    // The output is closed or the helper gone: it exits (or has), and nothing it left runs on.
    while (!running.exited())
    {
        if (stopped())
            return refused("stopped");
        if (millisecondsLeft(backstop) == 0)
            return refused("the helper did not exit within its wall-clock backstop");
        pollfd wake{stop != nullptr ? stop->descriptor() : -1, POLLIN, 0};
        ::poll(&wake, 1, 2);
    }
    const int status = running.exitStatus();
    running.end();
    if (status > 0)
        return refused("the helper refused the drawing, crashed or passed its limits");
    if (!answer.whole())
        return refused("the helper's answer was cut short");
    return {answer.picture(), {}};
}
#endif

#if JUCE_WINDOWS
namespace
{
struct Handle
{
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE h) : h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset()
    {
        if (h != nullptr)
            CloseHandle(h);
        h = nullptr;
    }
};

HANDLE openInherited(const wchar_t* path, DWORD access, DWORD creation)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation, FILE_ATTRIBUTE_TEMPORARY,
                       nullptr);
}

DWORD millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7fffffff));
}
} // namespace

SvgRenderProcess::Result SvgRenderProcess::draw(const char* data, std::size_t size,
                                                const SvgBackgroundReader::View& view, const Limits& bounds,
                                                const StopSignal* stop) const
{
    const auto backstop = Clock::now() + std::chrono::milliseconds(bounds.backstopMs);
    if (helper == juce::File() || !helper.existsAsFile())
        return refused("no " + juce::String(helperName) + " beside the program (" + helper.getFullPathName() + ")");

    // The text goes in and the picture comes out through files in the temporary folder: the
    // helper never waits on this process to read a pipe, and this process only on the helper.
    const juce::TemporaryFile inputFile(".svg"), outputFile(".pixels");
    if (!inputFile.getFile().replaceWithData(data, size))
        return refused("could not write the drawing to the temporary folder");
    Handle input(openInherited(inputFile.getFile().getFullPathName().toWideCharPointer(), GENERIC_READ, OPEN_EXISTING));
    Handle output(
        openInherited(outputFile.getFile().getFullPathName().toWideCharPointer(), GENERIC_WRITE, CREATE_ALWAYS));
    Handle nowhere(openInherited(L"NUL", GENERIC_WRITE, OPEN_EXISTING));
    if (input.h == nullptr || output.h == nullptr || nowhere.h == nullptr)
        return refused("could not open the helper's files");

    // The job holds the helper to its memory and processor time, and ends it (and anything it
    // starts) when closed.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
                                              JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = static_cast<LONGLONG>(bounds.cpuSeconds) * 10000000;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(bounds.memoryMb) * 1024 * 1024;
    if (job.h == nullptr || !SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        return refused("no job object for the helper");

    // Only these three handles are inherited, whatever else the host has made inheritable.
    HANDLE inherited[] = {input.h, output.h, nowhere.h};
    SIZE_T listBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
    std::vector<char> listMemory(listBytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listBytes))
        return refused("could not prepare the helper's start");
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited), nullptr,
                              nullptr);
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof(start);
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = input.h;
    start.StartupInfo.hStdOutput = output.h;
    start.StartupInfo.hStdError = nowhere.h;
    const auto commandText =
        "\"" + helper.getFullPathName() + "\" " + helperArguments(view, bounds).joinIntoString(" ");
    std::wstring commandLine(commandText.toWideCharPointer());
    PROCESS_INFORMATION started{};
    const bool ok = CreateProcessW(helper.getFullPathName().toWideCharPointer(), commandLine.data(), nullptr, nullptr,
                                   TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                   nullptr, &start.StartupInfo, &started);
    DeleteProcThreadAttributeList(list);
    if (!ok)
        return refused("could not start " + juce::String(helperName));
    Handle process(started.hProcess), thread(started.hThread);
    input.reset();
    output.reset();
    nowhere.reset();
    if (!AssignProcessToJobObject(job.h, process.h))
    {
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        return refused("could not hold the helper to its limits");
    }
    ResumeThread(thread.h);

    HANDLE waitables[2] = {process.h, stop != nullptr ? static_cast<HANDLE>(stop->handle()) : nullptr};
    const DWORD count = waitables[1] != nullptr ? 2 : 1;
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT && millisecondsLeft(backstop) > 0 && !(stop != nullptr && stop->raised()))
        waited = WaitForMultipleObjects(count, waitables, FALSE, std::min<DWORD>(millisecondsLeft(backstop), 100));
    if (waited != WAIT_OBJECT_0)
    {
        TerminateJobObject(job.h, 1);
        WaitForSingleObject(process.h, 1000);
        return refused(stop != nullptr && stop->raised() ? "stopped" : "the helper passed its wall-clock backstop");
    }
    DWORD exitCode = 1;
    const bool exitedWell = GetExitCodeProcess(process.h, &exitCode) && exitCode == 0;
    // Whatever the helper started ends with it.
    TerminateJobObject(job.h, 1);
    if (!exitedWell)
        return refused("the helper refused the drawing, crashed or passed its limits");

    juce::FileInputStream in(outputFile.getFile());
    const auto most = static_cast<juce::int64>(headerBytes + sizeof(trailer)) +
                      juce::int64(BackgroundImageReader::maxSide) * BackgroundImageReader::maxSide * 4;
    if (!in.openedOk() || in.getTotalLength() > most)
        return refused("the helper's answer is no picture within the cap");
    Answer answer;
    std::vector<char> chunk(1 << 16);
    for (;;)
    {
        const auto n = in.read(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0)
            break;
        if (!answer.take(chunk.data(), static_cast<std::size_t>(n)))
            return refused("the helper's answer is no picture within the cap");
    }
    if (!answer.whole())
        return refused("the helper's answer was cut short");
    return {answer.picture(), {}};
}
#endif
