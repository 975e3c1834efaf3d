#include "shared/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace vantor::test
{
void internWindowManagerAtoms()
{
    static Display* const display = [] {
        auto* d = XOpenDisplay (nullptr);
        if (d != nullptr)
        {
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE" })
                XInternAtom (d, name, False);
            XSync (d, False);
        }
        return d;
    }();
    (void) display;
}
} // namespace vantor::test
