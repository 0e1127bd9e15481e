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

// Saves a picture for a person to look at when MIRRAVANE_SNAPSHOT_DIR names a folder.
inline void saveSnapshot (juce::Component& component, const juce::String& name)
{
    const auto folderName = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {});
    if (folderName.isEmpty())
        return;

    const juce::File folder (folderName);
    folder.createDirectory();

    // Over the window background, as the editor shows it.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0b0d12));
        g.drawImageAt (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), 0, 0);
    }

    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (stream.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, stream);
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
} // namespace test
