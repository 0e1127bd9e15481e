#pragma once

#include <memory>

// Whether a window is completely covered by other windows, as the X server reports it to a client
// that asks (visibility events on a connection of our own, so the framework's event handling stays
// untouched). Under a compositing window manager nothing is ever reported covered, and on other
// platforms this never answers true: the window then paints as usual.
class WindowOcclusion
{
public:
    WindowOcclusion();
    ~WindowOcclusion();

    // Follows the native window `handle` (an X11 Window); nullptr follows none.
    void follow (void* handle);

    // Reads the reports that arrived since the last call: true while the followed window is fully covered.
    bool fullyCovered();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    void* followed = nullptr;
    bool covered = false;
};
