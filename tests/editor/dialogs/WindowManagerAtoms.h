#pragma once

/// JUCE only looks up the window-manager atoms (WM_PROTOCOLS and its protocols), it does not
/// create them; on a bare virtual display without a window manager they do not exist and
/// creating a window fails. A window manager would create them: this does, on a connection held
/// open for the object's life so that the server keeps them.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();
    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

    /// False when no X display could be opened.
    bool isValid() const noexcept { return display != nullptr; }

private:
    void* display = nullptr;
};
