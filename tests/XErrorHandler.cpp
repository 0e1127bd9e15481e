// Hosts install an X error handler; without one Xlib ends the process on the first asynchronous
// error, such as a window property that a bare virtual display without a window manager lacks.
#include <X11/Xlib.h>

namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

void installHostLikeXErrorHandler()
{
    XSetErrorHandler (ignoreError);
}
