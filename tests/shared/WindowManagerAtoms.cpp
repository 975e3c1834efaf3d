#include "shared/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>

namespace vantor::test
{
namespace
{
// Xlib's default error handler ends the process. A host installs its own (JUCE
// does so only in a standalone app), so that a request about a window just
// closed, such as a dialog's, is not fatal; this one reports it.
int reportXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
    return 0;
}
} // namespace

void internWindowManagerAtoms()
{
    static Display* const display = [] {
        XSetErrorHandler (reportXError);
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
