#include "analysis/TailPainter.h"
#include "editor/Colours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr std::array<const char*, 8> gridLabels { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };

using Rgb = TailPainter::Rgb;

Rgb rgbOf (juce::Colour c) noexcept
{
    return { (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() };
}

inline int weightOf (float alpha) noexcept
{
    return juce::jlimit (0, 256, (int) (alpha * 256.0f + 0.5f));
}

// Composites `c` at opacity `weight` (0..256) over an opaque pixel, stored blue, green, red.
inline void blend (juce::uint8* p, const Rgb& c, int weight) noexcept
{
    const int keep = 256 - weight;
    p[0] = (juce::uint8) ((p[0] * keep + c.b * weight) >> 8);
    p[1] = (juce::uint8) ((p[1] * keep + c.g * weight) >> 8);
    p[2] = (juce::uint8) ((p[2] * keep + c.r * weight) >> 8);
}

inline void put (juce::uint8* p, const Rgb& c) noexcept
{
    p[0] = (juce::uint8) c.b;
    p[1] = (juce::uint8) c.g;
    p[2] = (juce::uint8) c.r;
}

// Direct access to the pixels of an opaque RGB software image (blue, green, red).
struct Pixels
{
    static constexpr int pixelStride = 3;

    juce::uint8* data = nullptr;
    int lineStride = 0;
    int width = 0, height = 0;

    static Pixels of (const juce::Image::BitmapData& bitmap) noexcept
    {
        jassert (bitmap.pixelStride == pixelStride);
        return { bitmap.data, bitmap.lineStride, bitmap.width, bitmap.height };
    }

    juce::uint8* at (int x, int y) const noexcept
    {
        return data + y * lineStride + x * pixelStride;
    }

    // Rows [top, bottom) of column x, the two end rows weighted by how much of them is covered.
    // Worked in 1/256 of a pixel: a handful of integer steps per span, however many spans a frame has.
    void span (int x, float top, float bottom, const Rgb& c, int w) const noexcept
    {
        const int t = std::max (0, (int) (top * 256.0f));
        const int b = std::min (height << 8, (int) (bottom * 256.0f));
        if (b <= t)
            return;

        const int y0 = t >> 8;
        const int y1 = (b - 1) >> 8;
        auto* p = at (x, y0);
        if (y0 == y1)
        {
            blend (p, c, (w * (b - t)) >> 8);
            return;
        }

        blend (p, c, (w * (256 - (t & 255))) >> 8);
        p += lineStride;
        if (w >= 256)
        {
            for (int y = y0 + 1; y < y1; ++y, p += lineStride)
                put (p, c);
        }
        else
        {
            for (int y = y0 + 1; y < y1; ++y, p += lineStride)
                blend (p, c, w);
        }
        blend (p, c, (w * (b - (y1 << 8))) >> 8);
    }
};

// A thin antialiased line (coverage split between the two nearest pixels), for the floor grid.
void thinLine (const Pixels& px, juce::Point<float> a, juce::Point<float> b, const Rgb& c, float alpha) noexcept
{
    const bool across = std::abs (b.x - a.x) >= std::abs (b.y - a.y);
    if (! across)
    {
        std::swap (a.x, a.y);
        std::swap (b.x, b.y);
    }
    if (b.x < a.x)
        std::swap (a, b);

    const int major = across ? px.width : px.height;
    const int minor = across ? px.height : px.width;
    const int from = std::max (0, (int) std::ceil (a.x - 0.5f));
    const int to = std::min (major - 1, (int) std::floor (b.x - 0.5f));
    const auto slope = b.x > a.x ? (b.y - a.y) / (b.x - a.x) : 0.0f;

    for (int i = from; i <= to; ++i)
    {
        const auto pos = a.y + slope * ((float) i + 0.5f - a.x) - 0.5f;
        const int j = (int) std::floor (pos);
        const auto f = pos - (float) j;
        if (j >= 0 && j < minor)
            blend (across ? px.at (i, j) : px.at (j, i), c, weightOf (alpha * (1.0f - f)));
        if (j + 1 >= 0 && j + 1 < minor)
            blend (across ? px.at (i, j + 1) : px.at (j + 1, i), c, weightOf (alpha * f));
    }
}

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

        // Segment by segment, stepping the height along each one.
        int x = first;
        for (int k = 0; k + 1 < n && x <= last; ++k)
        {
            const auto ax = points[(size_t) k].x * scale, ay = points[(size_t) k].y * scale;
            const auto bx = points[(size_t) k + 1].x * scale, by = points[(size_t) k + 1].y * scale;
            const int end = k + 2 < n ? std::min (last, (int) std::floor (bx)) : last;
            const auto slope = bx > ax ? (by - ay) / (bx - ax) : 0.0f;
            for (; x <= end; ++x)
                y[(size_t) (x - first)] = ay + slope * ((float) x - ax);
        }

        count = std::max (0, last - first + 1);
    }

    // A line of thickness t through this polyline in column x, drawn only above `limit`; answers
    // the top of what it drew (or `limit` when nothing).
    float stroke (const Pixels& px, int x, float t, float limit, const Rgb& c, int w) const noexcept
    {
        if (x < first || x + 1 >= first + count)
            return limit;

        const auto j = (size_t) (x - first);
        const auto a = y[j], b = y[j + 1];
        const auto top = std::min (a, b) - 0.5f * t;
        if (top >= limit)
            return limit; // behind nearer ridges: nothing of it shows

        px.span (x, top, std::min (limit, std::max (a, b) + 0.5f * t), c, w);
        return top;
    }
};

Sampled ridgeSamples, leftSamples, rightSamples; // message thread only; too large for the stack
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

    // One image pixel per device pixel: the same scale on both axes undoes the context's, leaving a
    // plain copy (a fractional offset of the component picks the nearest pixel).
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
            backdrop = juce::Image (juce::Image::RGB, 2 * pw, ph, false, juce::SoftwareImageType());
            frame = juce::Image (juce::Image::RGB, pw, ph, false, juce::SoftwareImageType());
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
        const auto px = Pixels::of (bitmap);
        const auto grid = rgbOf (Colours::track);
        const auto gridAlpha = 0.55f * std::min (1.0f, 0.75f * real);
        juce::Point<float> start;
        for (juce::Path::Iterator it (scene.getGrid()); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
                start = { it.x1 * real, it.y1 * real };
            else if (it.elementType == juce::Path::Iterator::lineTo)
            {
                const juce::Point<float> end { it.x1 * real, it.y1 * real };
                thinLine (px, start, end, grid, gridAlpha);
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
        rasterise (scene, real, std::abs (scene.getSinYaw()));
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
        background = juce::Image (juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), false, juce::SoftwareImageType());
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
        gradientRows[(size_t) y] = { (int) shown.getRed(), (int) shown.getGreen(), (int) shown.getBlue() };
    }
}

void TailPainter::rasterise (const TailScene& scene, float scale, float turn)
{
    const juce::Image::BitmapData bitmap (frame, juce::Image::BitmapData::readWrite);
    const auto px = Pixels::of (bitmap);
    const auto& frames = scene.getFrames();
    const auto& segments = scene.getSegments();

    const auto bg = rgbOf (Colours::bg);
    const auto left = rgbOf (Colours::accent);
    const auto right = rgbOf (Colours::accent2);
    const auto turnShare = 0.55f * turn + 0.45f; // the ribbons separate as the camera turns

    horizon.assign ((size_t) px.width, (float) px.height);

    // Nearest first: each ridge's silhouette hides what lies behind it, so a farther ridge is drawn
    // only above the horizon the nearer ones have left in each column.
    for (int i = (int) frames.size() - 1; i >= 0; --i)
    {
        const auto& row = frames[(size_t) i];
        const bool newest = i == (int) frames.size() - 1;
        const auto fs = row.floorStart * scale, fe = row.floorEnd * scale;
        const auto slope = fe.x > fs.x ? (fe.y - fs.y) / (fe.x - fs.x) : 0.0f;
        const auto thickness = newest ? 1.2f * scale : (row.depthFade * 0.9f + 0.6f) * scale;
        const auto alpha = newest ? 0.6f * turn : (row.recency * 0.7f + 0.1f) * turnShare;
        // Ribbons too faint to see (the oldest rows, seen from the front) are left out.
        const bool ribbons = newest ? turn > 0.05f : alpha >= 0.04f;
        const auto ribbonWeight = weightOf (alpha);

        ridgeSamples.sample (row.ridge, row.count, scale, px.width);
        if (ribbons)
        {
            leftSamples.sample (row.left, row.count, scale, px.width);
            rightSamples.sample (row.right, row.count, scale, px.width);
        }
        size_t segment = 0;

        for (int j = 0; j + 1 < ridgeSamples.count; ++j)
        {
            const int x = ridgeSamples.first + j;
            auto& limit = horizon[(size_t) x];
            if (limit <= 0.0f)
                continue;

            // The silhouette: from the ridge down to the floor, or to what nearer ridges cover.
            const auto top = 0.5f * (ridgeSamples.y[(size_t) j] + ridgeSamples.y[(size_t) j + 1]);

            const auto floorY = fs.y + slope * ((float) x + 0.5f - fs.x);
            const auto bottom = std::min ({ limit, floorY, (float) px.height });
            if (bottom > top)
            {
                if (newest)
                {
                    // The gradient over the opaque background, the partly covered top pixel blended.
                    const int y0 = std::max (0, (int) top);
                    const int y1 = std::min (px.height, (int) std::ceil (bottom));
                    if (y0 < y1)
                    {
                        blend (px.at (x, y0), gradientRows[(size_t) y0], weightOf ((float) (y0 + 1) - std::max (top, 0.0f)));
                        for (int y = y0 + 1; y < y1; ++y)
                            put (px.at (x, y), gradientRows[(size_t) y]);
                    }
                }
                else
                {
                    px.span (x, top, bottom, bg, 256);
                }
            }

            auto covered = std::min (limit, top);
            if (ribbons)
            {
                covered = std::min (covered, leftSamples.stroke (px, x, thickness, limit, left, ribbonWeight));
                covered = std::min (covered, rightSamples.stroke (px, x, thickness, limit, right, ribbonWeight));
            }

            if (newest && ! segments.empty())
            {
                // The newest ridge in its balance colours: a soft glow under a sharp line.
                const auto centre = (float) x + 0.5f;
                while (segment + 1 < segments.size() && segments[segment].line.getEndX() * scale < centre)
                    ++segment;
                const auto colour = rgbOf (segments[segment].colour);
                const auto a = ridgeSamples.y[(size_t) j], b = ridgeSamples.y[(size_t) j + 1];
                for (const auto& [width, strength] : { std::pair { 3.0f, weightOf (0.45f) }, std::pair { 1.3f, 256 } })
                {
                    const auto t = 0.5f * width * scale;
                    px.span (x, std::min (a, b) - t, std::min (limit, std::max (a, b) + t), colour, strength);
                    covered = std::min (covered, std::min (a, b) - t);
                }
            }

            limit = covered;
        }
    }
}
