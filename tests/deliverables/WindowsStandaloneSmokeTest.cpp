// Windows counterpart of StandaloneSmokeTest (run under Wine, whose windows need an X display):
// starts "Orvel Standalone.exe", waits for its window to show, asks it to close the way the
// window's close button does (WM_CLOSE), and checks that it quits with status 0 after writing its
// settings file.
//
// Usage: standalone_smoke_test <path of Orvel Standalone.exe>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <shlobj.h>
#include <sstream>
#include <string>
#include <thread>
#include <windows.h>

namespace
{
using Clock = std::chrono::steady_clock;

int fail(const char* message)
{
    std::fprintf(stderr, "standalone smoke test: %s\n", message);
    return 1;
}

struct WindowSearch
{
    DWORD processId = 0;
    HWND found = nullptr;
};

BOOL CALLBACK checkWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || !IsWindowVisible(window))
        return TRUE;

    // The program's window is titled "Tarn"; its editor renames it "Orvel".
    wchar_t title[64]{};
    GetWindowTextW(window, title, 64);
    const std::wstring text(title);
    if (text == L"Tarn" || text == L"Orvel")
    {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findShownWindow(DWORD processId)
{
    WindowSearch search{processId, nullptr};
    EnumWindows(checkWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::filesystem::path settingsFile()
{
    // JUCE's standalone keeps its settings in the roaming application data, in a folder named
    // after the program: %APPDATA%\Tarn\Tarn.settings.
    wchar_t folder[MAX_PATH]{};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder)))
        return {};
    return std::filesystem::path(folder) / L"Tarn" / L"Tarn.settings";
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return fail("usage: standalone_smoke_test <program>");

    // The program starts as on a new machine: no settings of an earlier run.
    const auto settings = settingsFile();
    if (settings.empty())
        return fail("no application data folder");
    std::error_code ignored;
    std::filesystem::remove(settings, ignored);

    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return fail("cannot start the program");

    int result = 0;
    HWND window = nullptr;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (window == nullptr && Clock::now() < deadline)
    {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
        {
            result = fail("the program ended before showing its window");
            break;
        }
        window = findShownWindow(process.dwProcessId);
        if (window == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    if (result == 0 && window == nullptr)
        result = fail("no window titled Tarn appeared within 60 s");

    if (result == 0)
    {
        // Let it finish starting up (device set-up, first paint) before asking it to quit.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PostMessageW(window, WM_CLOSE, 0, 0);

        DWORD status = 0;
        if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
            result = fail("the program did not quit within 20 s of being asked");
        else if (!GetExitCodeProcess(process.hProcess, &status) || status != 0)
            result = fail("the program did not quit cleanly (non-zero status)");
        else if (readFile(settings).find("filterState") == std::string::npos)
            result = fail("the settings file %APPDATA%\\Tarn\\Tarn.settings holds no filterState");
    }

    if (result != 0 && WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
    {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (result == 0)
        std::printf("standalone smoke test: window shown, closed on request, settings written\n");
    return result;
}
