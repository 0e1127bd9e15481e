#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Where a software-rendered context puts a picture held at device resolution: the image the
// context draws into, the device position the framework would copy the picture to, and the device
// pixels the context may change. The picture can then be copied row by row. The framework's own
// image drawing goes through its per-pixel fill even for an opaque picture on whole pixels, which
// at 30 frames a second costs more than drawing the landscape did.
//
// Empty (draw through the Graphics instead) for any other context: a hardware renderer, a target
// that is not ARGB, a rotated or skewed transform, a scale other than the picture's, an opacity.
struct DevicePixels
{
    juce::Image target;
    juce::Point<int> origin; // device position of the picture's top-left pixel
    juce::Rectangle<int> clip; // device pixels the context may change (the bounds of its clip region)

    // `g` is about to draw a picture of `pictureScale` pixels per unit of its own coordinates at (0, 0).
    static std::optional<DevicePixels> of (juce::Graphics& g, float pictureScale);

    // Copies the part of `picture` (ARGB, opaque) that falls inside the clip.
    void copy (const juce::Image& picture) const;
};
