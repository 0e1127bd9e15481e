#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace test
{
// Runs the message loop until `done` holds (async clicks, timers, attachments) or a generous cap
// passes; the caller asserts on `done` itself, never on how long it took.
template <typename Condition>
bool pumpUntil (Condition done, int capMs = 5000)
{
    for (int waited = 0; ! done() && waited < capMs; waited += 5)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Drives components the way a mouse does: real events through the component's own handlers.
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                                    juce::ModifierKeys mods, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, now, downPosition, now, clicks, dragged };
}

// Presses at `from`, moves to `to` in small steps and releases: one complete drag gesture.
inline void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to,
                  juce::ModifierKeys extraMods = {})
{
    const auto held = extraMods.withFlags (juce::ModifierKeys::leftButtonModifier);
    target.mouseDown (mouseEvent (target, from, from, held));
    constexpr int steps = 20;
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * (static_cast<float> (i) / steps);
        target.mouseDrag (mouseEvent (target, p, from, held, 1, true));
    }
    target.mouseUp (mouseEvent (target, to, from, extraMods, 1, true));
}

// Where pictures for a person to look at go: MIRRAVANE_SNAPSHOT_DIR (set by ctest), else a
// folder in the temporary directory.
inline juce::File snapshotFolder()
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {});
    auto folder = fromEnv.isNotEmpty() ? juce::File (fromEnv)
                                       : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mirravane-snapshots");
    folder.createDirectory();
    return folder;
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    if (juce::FileOutputStream out (file); out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// A component's picture over the window background, as the editor shows it.
inline void saveSnapshot (juce::Component& component, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0b0d12));
        g.drawImageAt (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), 0, 0);
    }
    savePng (image, name);
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

inline float brightness (juce::Colour c) { return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f; }
} // namespace test
