#include "editor/WindowOcclusion.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
 #include <dlfcn.h>
#endif

#if JUCE_LINUX
// The plug-in does not link the X library: like the framework, it takes the one the host has loaded.
struct WindowOcclusion::Connection
{
    using OpenDisplay = Display* (*) (const char*);
    using CloseDisplay = int (*) (Display*);
    using SelectInput = int (*) (Display*, Window, long);
    using Pending = int (*) (Display*);
    using NextEvent = int (*) (Display*, XEvent*);
    using Flush = int (*) (Display*);

    void* library = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    SelectInput selectInput = nullptr;
    Pending pending = nullptr;
    NextEvent nextEvent = nullptr;
    Flush flush = nullptr;
    Display* display = nullptr;

    Connection()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;

        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
        selectInput = reinterpret_cast<SelectInput> (dlsym (library, "XSelectInput"));
        pending = reinterpret_cast<Pending> (dlsym (library, "XPending"));
        nextEvent = reinterpret_cast<NextEvent> (dlsym (library, "XNextEvent"));
        flush = reinterpret_cast<Flush> (dlsym (library, "XFlush"));
        if (openDisplay != nullptr && closeDisplay != nullptr && selectInput != nullptr && pending != nullptr
            && nextEvent != nullptr && flush != nullptr)
            display = openDisplay (nullptr);
    }

    ~Connection()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (library != nullptr)
            dlclose (library);
    }
};

WindowOcclusion::WindowOcclusion() = default;

WindowOcclusion::~WindowOcclusion() = default;

void WindowOcclusion::follow (void* handle)
{
    if (handle == followed)
        return;

    if (connection == nullptr)
        connection = std::make_unique<Connection>();
    if (connection->display == nullptr)
        return;

    // Our own connection's interest in the window: the framework's selections are its own and stay as
    // they are. A window followed before is left alone (it may be gone, and asking about it would be an
    // error): its reports are read and ignored until the connection closes.
    followed = handle;
    covered = false;
    if (followed != nullptr)
        connection->selectInput (connection->display, (Window) (juce::pointer_sized_uint) followed, VisibilityChangeMask);
    connection->flush (connection->display);
}

bool WindowOcclusion::fullyCovered()
{
    if (connection == nullptr || connection->display == nullptr || followed == nullptr)
        return false;

    while (connection->pending (connection->display) > 0)
    {
        XEvent event;
        connection->nextEvent (connection->display, &event);
        if (event.type == VisibilityNotify && event.xvisibility.window == (Window) (juce::pointer_sized_uint) followed)
            covered = event.xvisibility.state == VisibilityFullyObscured;
    }
    return covered;
}
#else
struct WindowOcclusion::Connection
{
};

WindowOcclusion::WindowOcclusion() = default;
WindowOcclusion::~WindowOcclusion() = default;
void WindowOcclusion::follow (void* handle) { followed = handle; }
bool WindowOcclusion::fullyCovered() { return false; }
#endif
