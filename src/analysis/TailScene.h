#pragma once

#include "dsp/SpectrumTap.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// The geometry of the tail display, in component pixels: a camera that looks down on a floor of
// frequency (across) and age (into the depth), the fit of that scene into the plot area, the floor
// grid with its label anchors, and one ridge per history row. Holds no colours and paints nothing.
class TailScene
{
public:
    static constexpr int numRows = 40;
    static constexpr int numBands = SpectrumTap::numBands;

    // Scene extents: x -1..1 across, z front..back into the depth, y 0..top up.
    static constexpr float sceneFront = -0.8f;
    static constexpr float sceneBack = 0.8f;
    static constexpr float sceneTop = 0.9f;

    static constexpr std::array<float, 8> gridFrequencies { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f };

    // One history row, in pixels: as points (for the raster, which walks them column by column) and,
    // once buildPaths() has been asked for, as paths.
    struct FramePath
    {
        juce::Path outline;      // filled silhouette of the spectrum
        juce::Path leftRibbon;
        juce::Path rightRibbon;
        float recency = 0.0f;    // 0 oldest .. 1 newest
        float depthFade = 1.0f;  // thinner lines further back

        int count = 0;           // points used in each array below
        std::array<juce::Point<float>, numBands> ridge {};
        std::array<juce::Point<float>, numBands> left {};
        std::array<juce::Point<float>, numBands> right {};
        juce::Point<float> floorStart, floorEnd; // where the silhouette meets the floor
    };

    // A piece of the newest ridge, coloured by the balance of its two bands.
    struct Segment
    {
        juce::Line<float> line;
        juce::Colour colour;
    };

    TailScene();

    // Where the scene is fitted, in component pixels; empty when too small for a plot.
    void setPlotArea (juce::Rectangle<float> area) noexcept { plotArea = area; }
    juce::Rectangle<float> getPlotArea() const noexcept { return plotArea; }

    // Turns the camera, refits the scene and rebuilds the grid.
    void setYaw (float yaw);
    float getSinYaw() const noexcept { return sinYaw; }

    // Rebuilds the ridges from the level and balance history, oldest row first (`head` was written last).
    void rebuildFrames (const std::array<std::array<float, numBands>, numRows>& level,
                        const std::array<std::array<float, numBands>, numRows>& balance, int head);

    // Sets the rows' paths from their points (the display itself needs only the points).
    void buildPaths();

    juce::Point<float> project (float x, float y, float z) const noexcept;

    const std::array<FramePath, numRows>& getFrames() const noexcept { return frames; }
    const std::vector<Segment>& getSegments() const noexcept { return segments; }
    const juce::Path& getGrid() const noexcept { return gridPath; }
    const std::vector<juce::Point<float>>& getLabelAnchors() const noexcept { return labelAnchors; }

    // Scene x of band i and of a frequency.
    static float bandX (int band) noexcept;
    static float frequencyX (float hz) noexcept;

    static inline const juce::Colour ridgeNeutral { 0xffe8f4ff };

private:
    void updateFit();
    void rebuildGrid();

    juce::AffineTransform fit;
    juce::Rectangle<float> plotArea;
    float cosYaw = 1.0f, sinYaw = 0.0f;

    std::array<FramePath, numRows> frames;
    bool pathsBuilt = false;
    std::vector<Segment> segments;
    juce::Path gridPath;
    std::vector<juce::Point<float>> labelAnchors;
};
