#pragma once

#include "analysis/TailScene.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// The tail display's pixel work, on an opaque ARGB picture held at device resolution: the floor
// grid as thin antialiased lines, and the ridges rasterised column by column from front to back
// under a per-column horizon, so that a pixel a nearer ridge hides is never drawn at all.
// Heights are worked in 1/256 of a pixel: a handful of integer steps per span.
namespace ridges
{
// An opaque colour as the picture stores it (0xffRRGGBB), split for blending.
struct Ink
{
    std::uint32_t rb = 0, g = 0; // red and blue, green: each in its own lane

    static Ink of (juce::Colour c) noexcept;
    static Ink of (int r, int gr, int b) noexcept;
    std::uint32_t opaque() const noexcept { return 0xff000000u | rb | g; }
};

// Direct access to the pixels of an opaque ARGB image.
struct Pixels
{
    std::uint32_t* data = nullptr;
    int stride = 0; // in pixels
    int width = 0, height = 0;

    static Pixels of (const juce::Image::BitmapData& bitmap) noexcept;
    std::uint32_t* at (int x, int y) const noexcept { return data + (std::ptrdiff_t) y * stride + x; }
};

// What stays the same for every ridge of one frame.
struct Style
{
    float scale = 1.0f;                 // picture pixels per component pixel
    float turn = 0.0f;                  // |sin yaw|: the ribbons separate as the camera turns
    const std::vector<Ink>* fillRows = nullptr; // the newest ridge's fill, one colour per pixel row
};

// A thin antialiased line (coverage split between the two nearest pixels), for the floor grid.
void thinLine (Pixels px, juce::Point<float> a, juce::Point<float> b, Ink c, float alpha) noexcept;

// Whether the older ridges are drawn eight columns at a time (AVX2, where the processor has it) or
// column by column; both give the same pixels. Answers what is now in use.
bool setWideRaster (bool wanted) noexcept;

// Draws every ridge of `scene` over what `px` already holds (the backdrop, grid and labels).
// `horizon` is scratch storage for one value per pixel column.
void rasterise (Pixels px, const TailScene& scene, const Style& style, std::vector<int>& horizon) noexcept;
} // namespace ridges
