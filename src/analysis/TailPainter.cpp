#include "analysis/TailPainter.h"
#include "analysis/DevicePixels.h"
#include "analysis/RidgeRaster.h"
#include "editor/Colours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr std::array<const char*, 8> gridLabels { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
} // namespace

//==============================================================================
void TailPainter::paint (juce::Graphics& g, int width, int height, const TailScene& scene, int version, bool withRidges)
{
    if (width <= 0 || height <= 0)
        return;

    // The context's own scale: a window shown at 1.5 times its design gets a picture with 1.5 times the pixels.
    const auto scale = juce::jlimit (0.05f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = std::max (1, juce::roundToInt ((float) width * scale));
    const int ph = std::max (1, juce::roundToInt ((float) height * scale));
    const auto real = (float) pw / (float) width; // image pixels per component pixel

    if (! frame.isValid() || frame.getWidth() != pw || frame.getHeight() != ph || ! juce::exactlyEqual (real, backdropScale)
        || version != frameVersion || withRidges != frameWithRidges)
    {
        frameVersion = version;
        frameWithRidges = withRidges;
        ++frameBuilds;
        drawFrame (scene, pw, ph, real, withRidges);
    }

    // One image pixel per device pixel: straight into a software context's pixels where it allows,
    // else the same scale on both axes undoes the context's, leaving a plain copy (a fractional
    // offset of the component picks the nearest pixel).
    if (const auto device = DevicePixels::of (g, real))
    {
        device->copy (frame);
        return;
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (0, 0, width, height);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (frame, juce::AffineTransform::scale (1.0f / real));
}

void TailPainter::drawFrame (const TailScene& scene, int pw, int ph, float real, bool withRidges)
{
    // The backdrop (gradient and glow) is built once per size, twice as wide as the display with the
    // glow in the middle: the vertical gradient is the same in every column, so the glow's sideways
    // swing is just where each row is copied from. Only a vertical move of the glow rebuilds it.
    const auto glowCentre = scene.project (0.0f, 0.0f, TailScene::sceneBack) * real;
    if (! frame.isValid() || frame.getWidth() != pw || frame.getHeight() != ph
        || std::abs (real - backdropScale) > 1.0e-6f || std::abs (glowCentre.y - backdropGlow.y) > 2.0f * real)
    {
        if (! frame.isValid() || frame.getWidth() != pw || frame.getHeight() != ph)
        {
            backdrop = juce::Image (juce::Image::ARGB, 2 * pw, ph, false, juce::SoftwareImageType());
            frame = juce::Image (juce::Image::ARGB, pw, ph, false, juce::SoftwareImageType());
        }
        backdropScale = real;
        backdropGlow = glowCentre;
        buildBackdrop (scene, real);
    }

    {
        // The glow's centre sits at column pw of the backdrop; a centre off the display is held at its edge.
        const int shift = juce::jlimit (0, pw, pw - juce::roundToInt (glowCentre.x));
        const juce::Image::BitmapData from (backdrop, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < ph; ++y)
            std::memcpy (to.getLinePointer (y), from.getPixelPointer (shift, y), (size_t) (pw * from.pixelStride));
    }

    {
        // The floor grid: thin lines of the track colour over the backdrop.
        const juce::Image::BitmapData bitmap (frame, juce::Image::BitmapData::readWrite);
        const auto px = ridges::Pixels::of (bitmap);
        const auto grid = ridges::Ink::of (Colours::track);
        const auto gridAlpha = 0.55f * std::min (1.0f, 0.75f * real);
        juce::Point<float> start;
        for (juce::Path::Iterator it (scene.getGrid()); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
                start = { it.x1 * real, it.y1 * real };
            else if (it.elementType == juce::Path::Iterator::lineTo)
            {
                const juce::Point<float> end { it.x1 * real, it.y1 * real };
                ridges::thinLine (px, start, end, grid, gridAlpha);
                start = end;
            }
        }
    }

    {
        // Frequency labels: each set once per scale as a small picture, then placed on the nearest pixel.
        if (! juce::exactlyEqual (labelsScale, real))
        {
            labelsScale = real;
            const int lw = std::max (1, juce::roundToInt (labelWidth * real));
            const int lh = std::max (1, juce::roundToInt (labelHeight * real));
            for (size_t k = 0; k < gridLabels.size(); ++k)
            {
                labelSprites[k] = juce::Image (juce::Image::ARGB, lw, lh, true, juce::SoftwareImageType());
                juce::Graphics lg (labelSprites[k]);
                lg.addTransform (juce::AffineTransform::scale (real));
                lg.setFont (juce::Font (juce::FontOptions (9.5f)));
                lg.setColour (Colours::dim);
                lg.drawText (gridLabels[k], juce::Rectangle<float> (0.0f, 0.0f, labelWidth, labelHeight),
                             juce::Justification::centred, false);
            }
        }

        juce::Graphics onFrame (frame);
        const auto& anchors = scene.getLabelAnchors();
        for (size_t k = 0; k < anchors.size() && k < gridLabels.size(); ++k)
            onFrame.drawImageAt (labelSprites[k], juce::roundToInt ((anchors[k].x - 0.5f * labelWidth) * real),
                                 juce::roundToInt ((anchors[k].y + 2.0f) * real));
    }

    if (withRidges)
    {
        const juce::Image::BitmapData bitmap (frame, juce::Image::BitmapData::readWrite);
        ridges::rasterise (ridges::Pixels::of (bitmap), scene, { real, std::abs (scene.getSinYaw()), &gradientRows }, horizon);
    }
}

void TailPainter::buildBackdrop (const TailScene& scene, float scale)
{
    ++backdropBuilds;
    const auto w = (float) backdrop.getWidth() / scale; // both halves
    const auto h = (float) backdrop.getHeight() / scale;
    const auto radius = 0.9f * h;

    // The parts that only change with the size: the vertical gradient and the glow's picture.
    if (! background.isValid() || background.getBounds() != backdrop.getBounds() || std::abs (scale - spritesScale) > 1.0e-6f)
    {
        spritesScale = scale;
        background = juce::Image (juce::Image::ARGB, backdrop.getWidth(), backdrop.getHeight(), false, juce::SoftwareImageType());
        {
            juce::Graphics g (background);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setGradientFill (juce::ColourGradient::vertical (Colours::bg, 0.0f, Colours::panel, h));
            g.fillRect (0.0f, 0.0f, w + 1.0f, h + 1.0f);
        }

        // Beyond its radius the glow is fully transparent: its square holds all of it.
        const int side = std::max (1, juce::roundToInt (2.0f * radius * scale));
        glow = juce::Image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
        juce::Graphics g (glow);
        const juce::Point<float> centre ((float) side * 0.5f, (float) side * 0.5f);
        g.setGradientFill (juce::ColourGradient (Colours::accent2.withAlpha (0.1f), centre, Colours::accent2.withAlpha (0.0f),
                                                 centre.translated ((float) side * 0.5f, 0.0f), true));
        g.fillAll();
    }

    {
        const juce::Image::BitmapData from (background, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (backdrop, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < backdrop.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (backdrop.getWidth() * from.pixelStride));
    }

    juce::Graphics g (backdrop);
    const auto centre = scene.project (0.0f, 0.0f, TailScene::sceneBack) * scale;
    g.drawImageAt (glow, juce::roundToInt ((float) frame.getWidth() - (float) glow.getWidth() * 0.5f),
                   juce::roundToInt (centre.y - (float) glow.getHeight() * 0.5f));

    // The newest ridge's fill: the gradient over the opaque background, one colour per pixel row,
    // taken from the framework's own gradient so it matches a filled path exactly.
    const auto plot = scene.getPlotArea();
    juce::Image column (juce::Image::RGB, 1, backdrop.getHeight(), false, juce::SoftwareImageType());
    {
        juce::Graphics cg (column);
        cg.fillAll (Colours::bg);
        cg.addTransform (juce::AffineTransform::scale (scale));
        cg.setGradientFill (juce::ColourGradient::vertical (Colours::accent.withAlpha (0.38f), plot.getY(),
                                                            Colours::accent2.withAlpha (0.04f), plot.getBottom()));
        cg.fillRect (0.0f, 0.0f, 1.0f, h + 1.0f);
    }
    gradientRows.resize ((size_t) backdrop.getHeight());
    for (int y = 0; y < backdrop.getHeight(); ++y)
    {
        const auto shown = column.getPixelAt (0, y);
        gradientRows[(size_t) y] = ridges::Ink::of ((int) shown.getRed(), (int) shown.getGreen(), (int) shown.getBlue());
    }
}
