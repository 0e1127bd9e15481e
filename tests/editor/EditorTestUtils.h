/*
 * Helpers for editor tests. They build synthetic mouse events and feed them straight to a
 * component's handlers, pump the message loop, and write PNG pictures to a snapshot folder. `drag`
 * builds on `mouseEvent`, and `savePng` builds on `snapshotFolder`.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Drives components the way a mouse does: real events through the component's own handlers.
namespace editortest
{
// The target is both the event and originating component, so `position` is read in its own
// coordinates. Pressure, orientation, rotation and tilt are all zero.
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
    // The left button is held through the press and every drag step. The release carries only
    // `extraMods`, as a real mouse-up does.
    const auto held = extraMods.withFlags (juce::ModifierKeys::leftButtonModifier);
    target.mouseDown (mouseEvent (target, from, from, held));
    constexpr int steps = 20;
    for (int i = 1; i <= steps; ++i)
    {
        // Step i lies i/20 of the way along, so step 10 is the midpoint and step 20 lands exactly
        // on `to`.
        const auto p = from + (to - from) * (static_cast<float> (i) / steps);
        target.mouseDrag (mouseEvent (target, p, from, held, 1, true));
    }
    target.mouseUp (mouseEvent (target, to, from, extraMods, 1, true));
}

inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

inline juce::File snapshotFolder()
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {});
    // An empty or unset variable falls back to a fixed folder in the temporary directory;
    // createDirectory does nothing if the folder exists.
    auto folder = fromEnv.isNotEmpty() ? juce::File (fromEnv)
                                       : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mirravane-snapshots");
    folder.createDirectory();
    return folder;
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    juce::PNGImageFormat png;
    const auto file = snapshotFolder().getChildFile (name + ".png");
    // FileOutputStream writes after any existing content, so the old file is removed first to
    // avoid appending a new PNG onto an older one.
    file.deleteFile();
    if (juce::FileOutputStream out (file); out.openedOk())
        png.writeImageToStream (image, out);
}

// Unweighted mean of red, green and blue in 0..1, ignoring alpha. Pure red gives 1/3.
inline float brightness (juce::Colour c) { return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f; }
} // namespace editortest
