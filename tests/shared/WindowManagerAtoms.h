#pragma once

namespace vantor::test
{
// JUCE 7.0.5 sets WM_PROTOCOLS on every new window without checking that the
// atom exists; on a bare X server with no window manager (Xvfb) it does not, and
// the window fails with BadAtom. Interns the atoms a window manager would have,
// on a connection kept open so that the server keeps them, and makes X errors
// reported instead of fatal, as a host does. Safe to call again.
void internWindowManagerAtoms();
} // namespace vantor::test
