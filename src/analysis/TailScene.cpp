/*
 * Places rows of spectrum levels as a 3D landscape on screen: each point (x across the bands from
 * -1 to 1, y height, z depth) is turned by the yaw, seen through a pitched perspective camera,
 * then fitted per axis onto the plot area. setYaw must run before rebuildFrames, since both the
 * grid and the rows are projected through the fit it sets. rebuildFrames stores each row's points,
 * oldest first, and marks the paths stale; buildPaths then rebuilds them lazily.
 */
#include "analysis/TailScene.h"
#include "editor/Colours.h"

#include <cmath>
#include <limits>

namespace
{
// Camera: pitched down 0.55 rad, 4.5 scene units from the centre.
constexpr float pitchCos = 0.8525245f;
constexpr float pitchSin = 0.52268726f;
constexpr float cameraDistance = 4.5f;
} // namespace

TailScene::TailScene()
{
    // Reserved once, so rebuilding 30 times a second reuses the storage.
    for (auto& row : frames)
    {
        row.outline.preallocateSpace (204);
        row.leftRibbon.preallocateSpace (198);
        row.rightRibbon.preallocateSpace (198);
    }
    segments.reserve ((size_t) numBands);
    gridPath.preallocateSpace (6 * (9 + (int) gridFrequencies.size()));
    labelAnchors.reserve (gridFrequencies.size());
}

float TailScene::bandX (int band) noexcept
{
    // Band 0 maps to -1 and band numBands - 1 maps to +1, evenly spaced.
    return 2.0f * (float) band / (float) (numBands - 1) - 1.0f;
}

float TailScene::frequencyX (float hz) noexcept
{
    // Logarithmic: 30 Hz gives -1 and 30 × 666.6667 = 20 kHz gives +1, so 1 kHz gives about 0.08.
    return 2.0f * std::log (hz / 30.0f) / std::log (666.6667f) - 1.0f;
}

juce::Point<float> TailScene::project (float x, float y, float z) const noexcept
{
    const auto xr = x * cosYaw + z * sinYaw;
    const auto zr = z * cosYaw - x * sinYaw;
    const auto depth = zr * pitchCos - y * pitchSin;
    // Depth 0 keeps scale 1 and positive (farther) depth shrinks it, e.g. depth 0.9 gives s =
    // 1/1.2 ≈ 0.83.
    const auto s = 1.0f / (depth / cameraDistance + 1.0f);

    auto px = xr * s;
    // Screen y grows downwards, hence the minus; height is flattened to 0.55 of its pitched size.
    auto py = -(zr * pitchSin + 0.55f * y * pitchCos) * s;
    fit.transformPoint (px, py);
    return { px, py };
}

void TailScene::setYaw (float yaw)
{
    cosYaw = std::cos (yaw);
    sinYaw = std::sin (yaw);
    // The fit depends on the yaw and the grid is projected through the fit, so this order is
    // required.
    updateFit();
    rebuildGrid();
}

void TailScene::updateFit()
{
    // Fit the scene's bounding box (floor and the top of the tallest ridge) to the plot area,
    // each axis on its own, so the landscape always fills the band it is given.
    fit = {};
    auto minX = std::numeric_limits<float>::max(), maxX = std::numeric_limits<float>::lowest();
    auto minY = minX, maxY = maxX;

    for (const auto x : { -1.0f, 1.0f })
        for (const auto z : { sceneFront, sceneBack })
            for (const auto y : { 0.0f, sceneTop })
            {
                const auto p = project (x, y, z);
                minX = std::min (minX, p.x);
                maxX = std::max (maxX, p.x);
                minY = std::min (minY, p.y);
                maxY = std::max (maxY, p.y);
            }

    // Each axis is scaled on its own, so the aspect ratio is not kept; the 0.001 floor avoids
    // dividing by a zero span.
    const auto scaleX = plotArea.getWidth() / std::max (maxX - minX, 0.001f);
    const auto scaleY = plotArea.getHeight() / std::max (maxY - minY, 0.001f);
    fit = juce::AffineTransform (scaleX, 0.0f, plotArea.getX() - minX * scaleX,
                                 0.0f, scaleY, plotArea.getY() - minY * scaleY);
}

void TailScene::rebuildGrid()
{
    gridPath.clear();
    labelAnchors.clear();

    if (plotArea.isEmpty())
        return;

    // Nine crosswise lines at z = -0.8 … 0.8, the same depths the rows take when b = n / 8.
    for (int n = 0; n <= 8; ++n)
    {
        const auto z = ((float) n / 8.0f - 0.5f) * 1.6f;
        gridPath.startNewSubPath (project (-1.0f, 0.0f, z));
        gridPath.lineTo (project (1.0f, 0.0f, z));
    }

    for (const auto hz : gridFrequencies)
    {
        const auto x = frequencyX (hz);
        const auto front = project (x, 0.0f, sceneFront);
        gridPath.startNewSubPath (front);
        gridPath.lineTo (project (x, 0.0f, sceneBack));
        labelAnchors.push_back (front);
    }
}

void TailScene::rebuildFrames (const std::array<std::array<float, numBands>, numRows>& levels,
                               const std::array<std::array<float, numBands>, numRows>& balances, int head)
{
    if (plotArea.isEmpty())
        return;

    segments.clear();

    for (int i = 0; i < numRows; ++i)
    {
        // i = 0 reads the slot after head, the oldest; i = numRows - 1 reads head itself, the
        // newest.
        const auto row = (size_t) ((head + 1 + i) % numRows);
        const auto& level = levels[row];
        const auto& bal = balances[row];
        auto& frame = frames[(size_t) i];
        const auto isNewest = i == numRows - 1;

        // Older rows crowd towards the back, so the recent past gets most of the depth.
        const auto a = (float) (numRows - 1 - i) / (float) (numRows - 1);
        // a runs from 1 (oldest) to 0 (newest); e.g. a = 0.5 gives b ≈ 0.29 and z ≈ -0.34, while
        // the newest row sits at z = -0.8, the nearest.
        const auto b = 0.85f * a * a + 0.15f * a;
        frame.recency = std::pow (1.0f - a, 1.5f);
        frame.depthFade = 1.0f - 0.6f * b;
        const auto z = (b - 0.5f) * 1.6f;
        const auto zLeft = (b + 0.012f - 0.5f) * 1.6f;
        const auto zRight = (b - 0.012f - 0.5f) * 1.6f;
        // Rows in the back half keep every other band.
        const auto step = b > 0.5f ? 2 : 1;

        frame.floorStart = project (-1.0f, 0.0f, z);
        frame.floorEnd = project (1.0f, 0.0f, z);
        frame.count = 0;

        juce::Point<float> previous;
        for (int d = 0; d < numBands; d += step)
        {
            const auto v = level[(size_t) d];
            const auto g = bal[(size_t) d];
            const auto x = bandX (d);
            // A positive balance lowers the left ribbon and raises the right: v = 0.6 with g = 0.5
            // gives 0.495 and 0.705.
            const auto left = project (x, juce::jlimit (0.0f, 1.0f, v * (1.0f - 0.35f * g)), zLeft);
            const auto right = project (x, juce::jlimit (0.0f, 1.0f, v * (1.0f + 0.35f * g)), zRight);
            const auto point = project (x, v, z);

            const auto k = (size_t) frame.count++;
            frame.ridge[k] = point;
            frame.left[k] = left;
            frame.right[k] = right;

            if (d > 0 && isNewest)
            {
                // Lean towards the louder channel's colour.
                const auto m = 0.5f * (bal[(size_t) d - 1] + g);
                const auto channel = m < 0.0f ? Colours::accent : Colours::accent2;
                // The blend strength is 1.4 × |m| capped at 1, so m = 0.5 gives 0.7.
                segments.push_back ({ { previous, point }, ridgeNeutral.interpolatedWith (channel, std::min (1.0f, 1.4f * std::abs (m))) });
            }

            previous = point;
        }
    }

    pathsBuilt = false;
}

void TailScene::buildPaths()
{
    if (pathsBuilt)
        return;

    pathsBuilt = true;
    for (auto& frame : frames)
    {
        frame.outline.clear();
        frame.leftRibbon.clear();
        frame.rightRibbon.clear();
        if (frame.count == 0)
            continue;

        // The outline runs from the floor, along the ridge and back to the floor, then closes into
        // a fillable silhouette; the ribbons stay open lines.
        frame.outline.startNewSubPath (frame.floorStart);
        frame.leftRibbon.startNewSubPath (frame.left[0]);
        frame.rightRibbon.startNewSubPath (frame.right[0]);
        for (int k = 0; k < frame.count; ++k)
        {
            frame.outline.lineTo (frame.ridge[(size_t) k]);
            if (k > 0)
            {
                frame.leftRibbon.lineTo (frame.left[(size_t) k]);
                frame.rightRibbon.lineTo (frame.right[(size_t) k]);
            }
        }
        frame.outline.lineTo (frame.floorEnd);
        frame.outline.closeSubPath();
    }
}
