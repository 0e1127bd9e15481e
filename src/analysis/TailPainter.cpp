#include "analysis/TailPainter.h"
#include "editor/Colours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr std::array<const char*, 8> gridLabels { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
constexpr float yawTolerance = 1.0e-4f; // below this the grid moves by a few hundredths of a pixel

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

Rgb rgbOf (juce::Colour c) noexcept
{
    return { (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() };
}

juce::uint32 packed (const Rgb& c) noexcept
{
    return 0xff000000u | ((juce::uint32) c.r << 16) | ((juce::uint32) c.g << 8) | (juce::uint32) c.b;
}

// Composites `c` at opacity `weight` (0..256) over an opaque pixel.
inline void blend (juce::uint32& p, const Rgb& c, int weight) noexcept
{
    const int keep = 256 - weight;
    const int r = (int) ((p >> 16) & 0xff), g = (int) ((p >> 8) & 0xff), b = (int) (p & 0xff);
    p = 0xff000000u
      | ((juce::uint32) ((r * keep + c.r * weight) >> 8) << 16)
      | ((juce::uint32) ((g * keep + c.g * weight) >> 8) << 8)
      | (juce::uint32) ((b * keep + c.b * weight) >> 8);
}

inline int weightOf (float alpha) noexcept
{
    return juce::jlimit (0, 256, (int) (alpha * 256.0f + 0.5f));
}

// Direct access to the opaque pixels of an ARGB image.
struct Pixels
{
    juce::uint8* data = nullptr;
    int lineStride = 0;
    int width = 0, height = 0;

    juce::uint32& at (int x, int y) const noexcept
    {
        return reinterpret_cast<juce::uint32*> (data + y * lineStride)[x];
    }

    // Rows [top, bottom) of column x, the two end rows weighted by how much of them is covered.
    void span (int x, float top, float bottom, const Rgb& c, float alpha) const noexcept
    {
        top = std::max (top, 0.0f);
        bottom = std::min (bottom, (float) height);
        if (! (bottom > top))
            return;

        const int y0 = (int) top;
        const int y1 = std::min (height - 1, (int) std::ceil (bottom) - 1);
        if (y0 >= y1)
        {
            blend (at (x, y0), c, weightOf (alpha * (bottom - top)));
            return;
        }

        blend (at (x, y0), c, weightOf (alpha * ((float) (y0 + 1) - top)));
        const int w = weightOf (alpha);
        for (int y = y0 + 1; y < y1; ++y)
            blend (at (x, y), c, w);
        blend (at (x, y1), c, weightOf (alpha * (bottom - (float) y1)));
    }
};

// A polyline sampled at every pixel column boundary it spans: y[j] is its height at x = first + j.
struct Sampled
{
    int first = 0;
    int count = 0;
    std::array<float, 4096> y {};

    void sample (const std::array<juce::Point<float>, TailScene::numBands>& points, int n, float scale, int width) noexcept
    {
        count = 0;
        if (n < 2)
            return;

        const auto x0 = points[0].x * scale;
        const auto xn = points[(size_t) n - 1].x * scale;
        first = std::max (0, (int) std::ceil (x0));
        const int last = std::min ({ width, (int) std::floor (xn), first + (int) y.size() - 1 });

        int k = 0;
        for (int x = first; x <= last; ++x)
        {
            while (k < n - 2 && points[(size_t) k + 1].x * scale < (float) x)
                ++k;

            const auto& a = points[(size_t) k];
            const auto& b = points[(size_t) k + 1];
            const auto ax = a.x * scale, bx = b.x * scale;
            const auto t = bx > ax ? juce::jlimit (0.0f, 1.0f, ((float) x - ax) / (bx - ax)) : 0.0f;
            y[(size_t) (x - first)] = (a.y + (b.y - a.y) * t) * scale;
        }

        count = std::max (0, last - first + 1);
    }

    // A line of thickness t through this polyline, column by column.
    void stroke (const Pixels& px, float t, const Rgb& c, float alpha) const noexcept
    {
        for (int j = 0; j + 1 < count; ++j)
        {
            const auto a = y[(size_t) j], b = y[(size_t) j + 1];
            px.span (first + j, std::min (a, b) - 0.5f * t, std::max (a, b) + 0.5f * t, c, alpha);
        }
    }
};

Sampled ridgeSamples, ribbonSamples; // message thread only; too large for the stack
} // namespace

//==============================================================================
void TailPainter::paint (juce::Graphics& g, int width, int height, const TailScene& scene, float yaw, bool withRidges)
{
    if (width <= 0 || height <= 0)
        return;

    // The context's own scale: a window shown at 1.5 times its design gets a picture with 1.5 times the pixels.
    const auto scale = juce::jlimit (0.05f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = std::max (1, juce::roundToInt ((float) width * scale));
    const int ph = std::max (1, juce::roundToInt ((float) height * scale));

    if (! stage.isValid() || stage.getWidth() != pw || stage.getHeight() != ph || scale != stageScale
        || scene.getPlotArea() != stagePlot || std::abs (yaw - stageYaw) > yawTolerance)
    {
        if (! stage.isValid() || stage.getWidth() != pw || stage.getHeight() != ph)
        {
            stage = juce::Image (juce::Image::ARGB, pw, ph, false, juce::SoftwareImageType());
            frame = juce::Image (juce::Image::ARGB, pw, ph, false, juce::SoftwareImageType());
        }
        stageScale = scale;
        stageYaw = yaw;
        stagePlot = scene.getPlotArea();
        buildStage (scene, scale);
    }

    const auto* shown = &stage;
    if (withRidges)
    {
        {
            const juce::Image::BitmapData from (stage, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < ph; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) pw * 4);
        }
        rasterise (scene, (float) pw / (float) width, std::abs (scene.getSinYaw()));
        shown = &frame;
    }

    // One image pixel per device pixel; a fractional offset of the component picks the nearest.
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (*shown, juce::AffineTransform::scale ((float) width / (float) pw, (float) height / (float) ph));
}

void TailPainter::buildStage (const TailScene& scene, float scale)
{
    ++stageBuilds;
    const auto w = (float) stage.getWidth() / scale;
    const auto h = (float) stage.getHeight() / scale;

    juce::Graphics g (stage);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setGradientFill (juce::ColourGradient::vertical (Colours::bg, 0.0f, Colours::panel, h));
    g.fillRect (0.0f, 0.0f, w + 1.0f, h + 1.0f);

    // Beyond its radius the glow is fully transparent: only its square needs filling.
    const auto radius = 0.9f * h;
    const auto glowCentre = scene.project (0.0f, 0.0f, TailScene::sceneBack);
    g.setGradientFill (juce::ColourGradient (Colours::accent2.withAlpha (0.1f), glowCentre,
                                             Colours::accent2.withAlpha (0.0f), glowCentre.translated (radius, 0.0f), true));
    g.fillRect (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (glowCentre));

    g.setColour (Colours::track.withAlpha (0.55f));
    g.strokePath (scene.getGrid(), juce::PathStrokeType (0.75f));

    g.setFont (juce::Font (juce::FontOptions (9.5f)));
    g.setColour (Colours::dim);
    const auto& anchors = scene.getLabelAnchors();
    for (size_t k = 0; k < anchors.size() && k < gridLabels.size(); ++k)
        g.drawText (gridLabels[k], juce::Rectangle<float> (anchors[k].x - 20.0f, anchors[k].y + 2.0f, 40.0f, 12.0f),
                    juce::Justification::centred, false);

    // The newest ridge's fill: the gradient over the opaque background, one colour per pixel row.
    const auto plot = scene.getPlotArea() * scale;
    gradientRows.resize ((size_t) stage.getHeight());
    const auto bg = Colours::bg;
    for (int y = 0; y < stage.getHeight(); ++y)
    {
        const auto t = plot.getHeight() > 0.0f ? juce::jlimit (0.0f, 1.0f, ((float) y + 0.5f - plot.getY()) / plot.getHeight()) : 0.0f;
        const auto c = Colours::accent.withAlpha (0.38f).interpolatedWith (Colours::accent2.withAlpha (0.04f), t);
        gradientRows[(size_t) y] = packed (rgbOf (bg.overlaidWith (c)));
    }
}

void TailPainter::rasterise (const TailScene& scene, float scale, float turn)
{
    const juce::Image::BitmapData bitmap (frame, juce::Image::BitmapData::readWrite);
    const Pixels px { bitmap.data, bitmap.lineStride, frame.getWidth(), frame.getHeight() };
    const auto& frames = scene.getFrames();

    const auto bg = rgbOf (Colours::bg);
    const auto left = rgbOf (Colours::accent);
    const auto right = rgbOf (Colours::accent2);
    const auto turnShare = 0.55f * turn + 0.45f; // the ribbons separate as the camera turns

    const auto fillRow = [&] (const TailScene::FramePath& row, bool newest)
    {
        ridgeSamples.sample (row.ridge, row.count, scale, px.width);
        const auto fs = row.floorStart * scale, fe = row.floorEnd * scale;
        const auto slope = fe.x > fs.x ? (fe.y - fs.y) / (fe.x - fs.x) : 0.0f;

        for (int j = 0; j + 1 < ridgeSamples.count; ++j)
        {
            const int x = ridgeSamples.first + j;
            const auto top = 0.5f * (ridgeSamples.y[(size_t) j] + ridgeSamples.y[(size_t) j + 1]);
            const auto bottom = std::min ((float) px.height, fs.y + slope * ((float) x + 0.5f - fs.x));
            if (! (bottom > top) || top >= (float) px.height)
                continue;

            if (! newest)
            {
                px.span (x, top, bottom, bg, 0.82f); // hides what lies behind
                continue;
            }

            const int y0 = std::max (0, (int) top);
            const int y1 = std::min (px.height, (int) std::ceil (bottom));
            if (y0 >= y1)
                continue;
            // The partly covered top pixel, then the solid fill below it.
            const auto edge = gradientRows[(size_t) y0];
            blend (px.at (x, y0), { (int) ((edge >> 16) & 0xff), (int) ((edge >> 8) & 0xff), (int) (edge & 0xff) },
                   weightOf ((float) (y0 + 1) - std::max (top, 0.0f)));
            for (int y = y0 + 1; y < y1; ++y)
                px.at (x, y) = gradientRows[(size_t) y];
        }
    };

    for (size_t i = 0; i + 1 < frames.size(); ++i)
    {
        const auto& row = frames[i];
        fillRow (row, false);

        const auto thickness = (row.depthFade * 0.9f + 0.6f) * scale;
        const auto alpha = (row.recency * 0.7f + 0.1f) * turnShare;
        ribbonSamples.sample (row.left, row.count, scale, px.width);
        ribbonSamples.stroke (px, thickness, left, alpha);
        ribbonSamples.sample (row.right, row.count, scale, px.width);
        ribbonSamples.stroke (px, thickness, right, alpha);
    }

    const auto& newest = frames.back();
    fillRow (newest, true);

    if (turn > 0.05f)
    {
        ribbonSamples.sample (newest.left, newest.count, scale, px.width);
        ribbonSamples.stroke (px, 1.2f * scale, left, 0.6f * turn);
        ribbonSamples.sample (newest.right, newest.count, scale, px.width);
        ribbonSamples.stroke (px, 1.2f * scale, right, 0.6f * turn);
    }

    // The newest ridge in its balance colours: a soft glow under a sharp line.
    const auto& segments = scene.getSegments();
    if (segments.empty())
        return;

    ridgeSamples.sample (newest.ridge, newest.count, scale, px.width);
    for (const auto [width, alpha] : { std::pair { 3.0f, 0.45f }, std::pair { 1.3f, 1.0f } })
    {
        size_t k = 0;
        for (int j = 0; j + 1 < ridgeSamples.count; ++j)
        {
            const auto x = (float) (ridgeSamples.first + j) + 0.5f;
            while (k + 1 < segments.size() && segments[k].line.getEndX() * scale < x)
                ++k;

            const auto a = ridgeSamples.y[(size_t) j], b = ridgeSamples.y[(size_t) j + 1];
            const auto t = 0.5f * width * scale;
            px.span (ridgeSamples.first + j, std::min (a, b) - t, std::max (a, b) + t, rgbOf (segments[k].colour), alpha);
        }
    }
}
