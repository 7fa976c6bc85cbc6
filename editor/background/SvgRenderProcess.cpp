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
// the picture. Anything but a header within the cap followed by exactly its pixels is bad.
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
            const auto left = total - received;
            if (count > left)
                return good = false;
            const auto row = received / rowBytes, column = received % rowBytes;
            const auto n = std::min(count, rowBytes - column);
            std::memcpy(pixels->getLinePointer(static_cast<int>(row)) + column, bytes, n);
            received += n;
            bytes += n;
            count -= n;
        }
        return good;
    }

    bool whole() const { return good && headerSeen == SvgRenderProcess::headerBytes && received == total; }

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
    std::size_t headerSeen = 0, rowBytes = 0, total = 0, received = 0;
    bool good = true;
    juce::Image image;
    std::unique_ptr<juce::Image::BitmapData> pixels;
};

SvgRenderProcess::Result refused(const juce::String& why)
{
    return {{}, why};
}

#if !JUCE_WINDOWS
struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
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

// Ends the helper (if it still runs) and takes its exit status, so no zombie is left behind.
void endHelper(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}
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
SvgRenderProcess::Result SvgRenderProcess::draw(const char* data, std::size_t size, int deadlineMilliseconds) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMilliseconds);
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
    // A host may block or ignore signals; the helper starts with none blocked or ignored.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto program = helper.getFullPathName().toStdString();
    const auto memory = std::to_string(memoryLimitMb);
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--memory-mb"),
                         const_cast<char*>(memory.c_str()), const_cast<char*>("-"), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return refused("could not start " + juce::String(helperName));
    ::close(helperOutput.fd);
    helperOutput.fd = -1;
    ::fcntl(output.fd, F_SETFL, ::fcntl(output.fd, F_GETFL) | O_NONBLOCK);

    Answer answer;
    std::vector<char> chunk(1 << 16);
    bool ended = false;
    while (!ended)
    {
        pollfd ready{output.fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, millisecondsLeft(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
        {
            endHelper(pid);
            return refused(polled == 0 ? "the drawing took longer than its deadline" : "waiting for the helper failed");
        }
        for (;;)
        {
            const auto n = ::read(output.fd, chunk.data(), chunk.size());
            if (n > 0)
            {
                if (!answer.take(chunk.data(), static_cast<std::size_t>(n)))
                {
                    endHelper(pid);
                    return refused("the helper's answer is no picture within the cap");
                }
                continue;
            }
            if (n == 0)
                ended = true;
            else if (errno == EINTR)
                continue;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
            {
                endHelper(pid);
                return refused("reading the helper's answer failed");
            }
            break;
        }
    }

    // The answer is complete; the helper has closed its output and is exiting.
    for (;;)
    {
        int status = 0;
        const auto waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid)
        {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return refused(WIFSIGNALED(status) ? "the helper crashed or passed its memory limit"
                                                   : "the helper refused the drawing");
            break;
        }
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited < 0)
            break; // reaped by the host's own SIGCHLD handler: the answer decides
        if (millisecondsLeft(deadline) == 0)
        {
            endHelper(pid);
            return refused("the helper did not exit within its deadline");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!answer.whole())
        return refused("the helper refused the drawing or its answer was cut short");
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

SvgRenderProcess::Result SvgRenderProcess::draw(const char* data, std::size_t size, int deadlineMilliseconds) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMilliseconds);
    if (helper == juce::File() || !helper.existsAsFile())
        return refused("no " + juce::String(helperName) + " beside the program (" + helper.getFullPathName() + ")");

    // The text goes in and the picture comes out through files in the temporary folder: the
    // helper never waits on this process to read a pipe, and this process only on the helper.
    const juce::TemporaryFile inputFile(".svg"), outputFile(".pixels");
    if (!inputFile.getFile().replaceWithData(data, size))
        return refused("could not write the drawing to the temporary folder");
    Handle input(openInherited(inputFile.getFile().getFullPathName().toWideCharPointer(), GENERIC_READ, OPEN_EXISTING));
    Handle output(openInherited(outputFile.getFile().getFullPathName().toWideCharPointer(), GENERIC_WRITE, CREATE_ALWAYS));
    Handle nowhere(openInherited(L"NUL", GENERIC_WRITE, OPEN_EXISTING));
    if (input.h == nullptr || output.h == nullptr || nowhere.h == nullptr)
        return refused("could not open the helper's files");

    // The job holds the helper to its memory, and ends it (and anything it starts) when closed.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memoryLimitMb) * 1024 * 1024;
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
    const auto commandText = "\"" + helper.getFullPathName() + "\" --memory-mb " + juce::String(memoryLimitMb) + " -";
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

    const auto waited = WaitForSingleObject(process.h, millisecondsLeft(deadline));
    if (waited != WAIT_OBJECT_0)
    {
        TerminateJobObject(job.h, 1);
        WaitForSingleObject(process.h, 1000);
        return refused("the drawing took longer than its deadline");
    }
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(process.h, &exitCode) || exitCode != 0)
        return refused("the helper refused the drawing, crashed or passed its memory limit");

    juce::FileInputStream in(outputFile.getFile());
    const auto most = static_cast<juce::int64>(headerBytes) +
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
