#include "analysis/RidgeRaster.h"
#include "editor/Colours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ridges
{
Ink Ink::of (int r, int gr, int b) noexcept
{
    return { ((std::uint32_t) r << 16) | (std::uint32_t) b, (std::uint32_t) gr << 8 };
}

Ink Ink::of (juce::Colour c) noexcept
{
    return of ((int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
}

Pixels Pixels::of (const juce::Image::BitmapData& bitmap) noexcept
{
    jassert (bitmap.pixelFormat == juce::Image::ARGB && bitmap.pixelStride == 4);
    return { reinterpret_cast<std::uint32_t*> (bitmap.data), bitmap.lineStride / 4, bitmap.width, bitmap.height };
}

namespace
{
inline int weightOf (float alpha) noexcept
{
    return juce::jlimit (0, 256, (int) (alpha * 256.0f + 0.5f));
}

// `c` at opacity `weight` (0..256) over an opaque pixel: red and blue in one multiply, green in another.
inline std::uint32_t blend (std::uint32_t p, Ink c, int weight) noexcept
{
    const auto w = (std::uint32_t) weight, keep = 256u - w;
    const auto rb = (((p & 0xff00ffu) * keep + c.rb * w) >> 8) & 0xff00ffu;
    const auto g = (((p & 0x00ff00u) * keep + c.g * w) >> 8) & 0x00ff00u;
    return 0xff000000u | rb | g;
}

// Rows [top, bottom) of column x, in 1/256 of a pixel; the two end rows weighted by how much of them is covered.
inline void span (Pixels px, int x, int top, int bottom, Ink c, int w) noexcept
{
    top = std::max (0, top);
    bottom = std::min (px.height << 8, bottom);
    if (bottom <= top)
        return;

    const int y0 = top >> 8;
    const int y1 = (bottom - 1) >> 8;
    auto* p = px.at (x, y0);
    if (y0 == y1)
    {
        *p = blend (*p, c, (w * (bottom - top)) >> 8);
        return;
    }

    *p = blend (*p, c, (w * (256 - (top & 255))) >> 8);
    p += px.stride;
    if (w >= 256)
    {
        const auto solid = c.opaque();
        for (int y = y0 + 1; y < y1; ++y, p += px.stride)
            *p = solid;
    }
    else
    {
        for (int y = y0 + 1; y < y1; ++y, p += px.stride)
            *p = blend (*p, c, w);
    }
    *p = blend (*p, c, (w * (bottom - (y1 << 8))) >> 8);
}

// A polyline sampled at every pixel column boundary it spans, in 1/256 of a pixel: y[j] is its
// height at x = first + j.
struct Sampled
{
    int first = 0;
    int count = 0;
    std::array<int, 4096> y {};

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
        const auto fixed = 256.0f * scale;
        for (int k = 0; k + 1 < n && x <= last; ++k)
        {
            const auto ax = points[(size_t) k].x * scale, ay = points[(size_t) k].y * fixed;
            const auto bx = points[(size_t) k + 1].x * scale, by = points[(size_t) k + 1].y * fixed;
            const int end = k + 2 < n ? std::min (last, (int) std::floor (bx)) : last;
            const auto slope = bx > ax ? (by - ay) / (bx - ax) : 0.0f;
            for (; x <= end; ++x)
                y[(size_t) (x - first)] = (int) (ay + slope * ((float) x - ax));
        }

        count = std::max (0, last - first + 1);
    }

    // The sampled stretch, copied out so that the compiler can keep it in registers: the pixel
    // stores could otherwise alias these integers and force them to be read again every time.
    struct Span
    {
        int first, end;
        const int* y;
        bool covers (int x) const noexcept { return x >= first && x + 1 < end; }
    };
    Span stretch() const noexcept { return { first, first + count, y.data() }; }
};

// A line of thickness `half` × 2 through `line` in column x, drawn only above `limit`; answers the
// top of what it drew (or `limit` when nothing shows).
inline int stroke (Pixels px, const Sampled::Span& line, int x, int half, int limit, Ink c, int w) noexcept
{
    if (! line.covers (x))
        return limit;

    const auto j = (size_t) (x - line.first);
    const auto a = line.y[j], b = line.y[j + 1];
    const auto top = std::min (a, b) - half;
    if (top >= limit)
        return limit; // behind nearer ridges: nothing of it shows

    span (px, x, top, std::min (limit, std::max (a, b) + half), c, w);
    return top;
}

Sampled ridgeSamples, leftSamples, rightSamples; // message thread only; too large for the stack
} // namespace

void thinLine (const Pixels pixels, juce::Point<float> a, juce::Point<float> b, Ink c, float alpha) noexcept
{
    const auto px = pixels; // a local copy: pixel stores cannot alias it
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
        {
            auto* p = across ? px.at (i, j) : px.at (j, i);
            *p = blend (*p, c, weightOf (alpha * (1.0f - f)));
        }
        if (j + 1 >= 0 && j + 1 < minor)
        {
            auto* p = across ? px.at (i, j + 1) : px.at (j + 1, i);
            *p = blend (*p, c, weightOf (alpha * f));
        }
    }
}

void rasterise (const Pixels pixels, const TailScene& scene, const Style& style, std::vector<int>& horizon) noexcept
{
    const auto px = pixels; // a local copy: pixel stores cannot alias it
    const auto& frames = scene.getFrames();
    const auto& segments = scene.getSegments();
    const auto* fillRows = style.fillRows->data();
    const auto scale = style.scale;
    const auto turn = style.turn;

    const auto bg = Ink::of (Colours::bg);
    const auto left = Ink::of (Colours::accent);
    const auto right = Ink::of (Colours::accent2);
    const auto turnShare = 0.55f * turn + 0.45f;
    const auto toFixed = [] (float v) { return (int) (v * 256.0f); };

    horizon.assign ((size_t) px.width, px.height << 8);
    auto* horizonData = horizon.data();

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
        const auto halfRibbon = toFixed (0.5f * thickness);

        ridgeSamples.sample (row.ridge, row.count, scale, px.width);
        if (ridgeSamples.count < 2)
            continue;
        if (ribbons)
        {
            leftSamples.sample (row.left, row.count, scale, px.width);
            rightSamples.sample (row.right, row.count, scale, px.width);
        }

        const auto ridge = ridgeSamples.stretch(), leftLine = leftSamples.stretch(), rightLine = rightSamples.stretch();
        const int columns = ridgeSamples.count;
        size_t segment = 0;

        for (int j = 0; j + 1 < columns; ++j)
        {
            const int x = ridge.first + j;
            const int limit = horizonData[x];
            if (limit <= 0)
                continue;

            // The silhouette: from the ridge down to the floor, or to what nearer ridges cover.
            const auto a = ridge.y[j], b = ridge.y[j + 1];
            const auto top = (a + b) >> 1;
            const auto floorY = toFixed (fs.y + slope * ((float) x + 0.5f - fs.x));
            const auto bottom = std::min ({ limit, floorY, px.height << 8 });
            if (bottom > top)
            {
                if (newest)
                {
                    // The gradient over the opaque background, the partly covered top pixel blended.
                    const int y0 = std::max (0, top >> 8);
                    const int y1 = std::min (px.height, (bottom + 255) >> 8);
                    if (y0 < y1)
                    {
                        auto* p = px.at (x, y0);
                        *p = blend (*p, fillRows[y0], std::min (256, ((y0 + 1) << 8) - std::max (top, 0)));
                        for (int y = y0 + 1; y < y1; ++y)
                        {
                            p += px.stride;
                            *p = fillRows[y].opaque();
                        }
                    }
                }
                else
                {
                    span (px, x, top, bottom, bg, 256);
                }
            }

            auto covered = std::min (limit, top);
            if (ribbons)
            {
                covered = std::min (covered, stroke (px, leftLine, x, halfRibbon, limit, left, ribbonWeight));
                covered = std::min (covered, stroke (px, rightLine, x, halfRibbon, limit, right, ribbonWeight));
            }

            if (newest && ! segments.empty())
            {
                // The newest ridge in its balance colours: a soft glow under a sharp line.
                const auto centre = (float) x + 0.5f;
                while (segment + 1 < segments.size() && segments[segment].line.getEndX() * scale < centre)
                    ++segment;
                const auto colour = Ink::of (segments[segment].colour);
                const auto lo = std::min (a, b), hi = std::max (a, b);
                for (const auto& [width, strength] : { std::pair { 3.0f, weightOf (0.45f) }, std::pair { 1.3f, 256 } })
                {
                    const auto t = toFixed (0.5f * width * scale);
                    span (px, x, lo - t, std::min (limit, hi + t), colour, strength);
                    covered = std::min (covered, lo - t);
                }
            }

            horizonData[x] = covered;
        }
    }
}
} // namespace ridges
