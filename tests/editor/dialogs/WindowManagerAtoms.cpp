/*
 * Interns the window-manager atoms with only_if_exists set to False, so the server creates any
 * that are missing, and keeps that connection open until destruction.
 */
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <initializer_list>

WindowManagerAtoms::WindowManagerAtoms()
{
    auto* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        return;
    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
                             "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        XInternAtom(x, name, False);
    // Display is set only after XSync has waited for every request, so isValid reports atoms that
    // exist.
    XSync(x, False);
    display = x;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}
