#pragma once

#include "analysis/TailScene.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Paints the tail display's landscape at the real pixel size of the context it is given, however
// the window is scaled: a cached stage (background gradient, glow, floor grid and frequency labels,
// redrawn only when the size or the camera changes) and, over a copy of it, the ridges rasterised
// column by column from back to front, straight into the image's pixels.
class TailPainter
{
public:
    // Draws the stage and the ridges of `scene` into (0, 0, width, height) of `g`.
    // `withRidges` false draws the stage alone (a plot too small for a landscape).
    void paint (juce::Graphics& g, int width, int height, const TailScene& scene, float yaw, bool withRidges);

    // Forgets every cached picture (a new size).
    void invalidate() noexcept { stageYaw = invalidYaw; }

    // How often the stage was redrawn: it should follow the camera, not the ticks.
    int getStageBuilds() const noexcept { return stageBuilds; }

private:
    static constexpr float invalidYaw = 1.0e9f;

    void buildStage (const TailScene& scene, float scale);
    void rasterise (const TailScene& scene, float scale, float turn);

    juce::Image stage;      // background, glow, grid and labels at the current camera
    juce::Image frame;      // the stage with the ridges over it
    float stageYaw = invalidYaw;
    float stageScale = 0.0f;
    juce::Rectangle<float> stagePlot;
    int stageBuilds = 0;
    std::vector<juce::uint32> gradientRows; // premultiplied fill of the newest ridge per pixel row
};
