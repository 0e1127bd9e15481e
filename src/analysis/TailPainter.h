#pragma once

#include "analysis/RidgeRaster.h"
#include "analysis/TailScene.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Paints the tail display's landscape at the real pixel size of the context it is given, however
// the window is scaled: a cached backdrop (background gradient and glow, redrawn only for a new size
// or a glow that has moved), the floor grid and frequency labels, and the ridges rasterised straight
// into the image's pixels from front to back under a per-column horizon, so that every pixel a
// nearer ridge hides is never drawn at all.
class TailPainter
{
public:
    // Draws the landscape of `scene` into (0, 0, width, height) of `g`. `withRidges` false draws the
    // backdrop, grid and labels alone (a plot too small for a landscape). The picture is drawn anew
    // only for a new `version` of the scene (or a new scale); a repaint of some other part of the
    // display (a button, a text) just copies what it covers from the last one.
    void paint (juce::Graphics& g, int width, int height, const TailScene& scene, int version, bool withRidges);

    // Forgets every cached picture (a new size).
    void invalidate() noexcept { backdropScale = 0.0f; labelsScale = 0.0f; frameVersion = -1; }

    // How often the landscape itself was drawn.
    int getFrameBuilds() const noexcept { return frameBuilds; }

    // How often the backdrop was redrawn: it should follow the size and the glow, not the ticks.
    int getStageBuilds() const noexcept { return backdropBuilds; }

private:
    void drawFrame (const TailScene& scene, int pw, int ph, float real, bool withRidges);
    void buildBackdrop (const TailScene& scene, float scale);

    static constexpr float labelWidth = 40.0f, labelHeight = 12.0f; // a frequency label's box
    std::array<juce::Image, 8> labelSprites; // the frequency labels, set at labelsScale
    float labelsScale = 0.0f;

    juce::Image background;        // the vertical gradient at this size
    juce::Image glow;              // the soft glow behind the landscape, at this size
    float spritesScale = 0.0f;
    juce::Image backdrop;          // background gradient and glow
    juce::Image frame;             // the backdrop with grid, labels and ridges over it
    float backdropScale = 0.0f;
    juce::Point<float> backdropGlow;
    int backdropBuilds = 0;
    int frameVersion = -1;         // the scene version the frame shows
    bool frameWithRidges = false;
    int frameBuilds = 0;
    std::vector<ridges::Ink> gradientRows; // the newest ridge's fill per pixel row
    std::vector<int> horizon;      // per pixel column: the top of what nearer ridges cover
};
