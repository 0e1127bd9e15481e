#include "analysis/RidgeRaster.h"
#include "editor/Colours.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <immintrin.h>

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

// What one of the older ridges draws in every column: its silhouette in the background colour and,
// unless too faint, its two ribbons.
struct OlderRow
{
    Sampled::Span ridge, left, right;
    float floorX, floorY, slope; // the floor line under the ridge, in pixels
    int halfRibbon, ribbonWeight;
    bool ribbons;
    Ink bg, leftInk, rightInk;
};

bool wideRaster = juce::SystemStats::hasAVX2();

#define RIDGES_WIDE __attribute__ ((target ("avx2"), always_inline)) inline

RIDGES_WIDE __m256i loadAt (const int* p) noexcept
{
    return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p));
}

// How much of the pixel row starting at `edge` each of eight spans covers, 0..256.
RIDGES_WIDE __m256i coverage (__m256i edge, __m256i spanTop, __m256i spanBottom) noexcept
{
    const auto full = _mm256_set1_epi32 (256);
    const auto c = _mm256_sub_epi32 (_mm256_min_epi32 (spanBottom, _mm256_add_epi32 (edge, full)), _mm256_max_epi32 (spanTop, edge));
    return _mm256_min_epi32 (_mm256_max_epi32 (c, _mm256_setzero_si256()), full);
}

// blend() for eight pixels, each at its own weight.
RIDGES_WIDE __m256i blendWide (__m256i p, __m256i rb, __m256i g, __m256i weight) noexcept
{
    const auto keep = _mm256_sub_epi32 (_mm256_set1_epi32 (256), weight);
    const auto maskRb = _mm256_set1_epi32 (0xff00ff), maskG = _mm256_set1_epi32 (0x00ff00);
    const auto outRb = _mm256_and_si256 (_mm256_srli_epi32 (_mm256_add_epi32 (_mm256_mullo_epi32 (_mm256_and_si256 (p, maskRb), keep),
                                                                              _mm256_mullo_epi32 (rb, weight)), 8), maskRb);
    const auto outG = _mm256_and_si256 (_mm256_srli_epi32 (_mm256_add_epi32 (_mm256_mullo_epi32 (_mm256_and_si256 (p, maskG), keep),
                                                                             _mm256_mullo_epi32 (g, weight)), 8), maskG);
    return _mm256_or_si256 (_mm256_set1_epi32 ((int) 0xff000000u), _mm256_or_si256 (outRb, outG));
}

// Rows [top, bottom) a ribbon draws in eight columns, empty where it does not show.
struct WideBand
{
    __m256i top, bottom;
};

// A ribbon of eight columns: its line plus half its thickness either side, only above the horizon.
// Lowers `covered` and widens [from, to) to what it draws.
RIDGES_WIDE WideBand ribbonWide (const Sampled::Span& line, int x, int half, __m256i limit, __m256i active,
                                    __m256i& covered, __m256i& from, __m256i& to) noexcept
{
    const int k = x - line.first;
    const auto a = loadAt (line.y + k), b = loadAt (line.y + k + 1);
    const auto lineTop = _mm256_sub_epi32 (_mm256_min_epi32 (a, b), _mm256_set1_epi32 (half));
    const auto lineBottom = _mm256_min_epi32 (limit, _mm256_add_epi32 (_mm256_max_epi32 (a, b), _mm256_set1_epi32 (half)));
    const auto shows = _mm256_and_si256 (active, _mm256_cmpgt_epi32 (limit, lineTop));
    covered = _mm256_blendv_epi8 (covered, _mm256_min_epi32 (covered, lineTop), shows);
    from = _mm256_blendv_epi8 (from, _mm256_min_epi32 (from, lineTop), shows);
    to = _mm256_blendv_epi8 (to, _mm256_max_epi32 (to, lineBottom), shows);
    return { _mm256_blendv_epi8 (lineBottom, lineTop, shows), lineBottom };
}

// Eight columns of an older ridge at once (columns j .. j + 7 of its stretch), pixel row by pixel row
// from the highest top to the lowest bottom among them; every row of each column weighted by its
// coverage, exactly as the column-by-column code weighs it. Answers false, drawing nothing, where a
// ribbon does not span all eight columns (its ends): those columns go one by one.
__attribute__ ((target ("avx2"))) bool olderColumnsWide (Pixels px, const OlderRow& row, int* horizon, int j) noexcept
{
    const int x = row.ridge.first + j;
    if (row.ribbons && ! (row.left.covers (x) && row.left.covers (x + 7) && row.right.covers (x) && row.right.covers (x + 7)))
        return false;

    const auto zero = _mm256_setzero_si256();
    const auto limit = loadAt (horizon + x);
    const auto active = _mm256_cmpgt_epi32 (limit, zero);

    // The silhouette, from the ridge down to the floor or to what nearer ridges cover.
    const auto a = loadAt (row.ridge.y + j), b = loadAt (row.ridge.y + j + 1);
    const auto top = _mm256_srai_epi32 (_mm256_add_epi32 (a, b), 1);
    const auto columnX = _mm256_cvtepi32_ps (_mm256_add_epi32 (_mm256_set1_epi32 (x), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
    const auto floorAt = _mm256_add_ps (_mm256_set1_ps (row.floorY),
                                        _mm256_mul_ps (_mm256_set1_ps (row.slope),
                                                       _mm256_sub_ps (_mm256_add_ps (columnX, _mm256_set1_ps (0.5f)), _mm256_set1_ps (row.floorX))));
    const auto floorFixed = _mm256_cvttps_epi32 (_mm256_mul_ps (floorAt, _mm256_set1_ps (256.0f)));
    const auto bottom = _mm256_min_epi32 (_mm256_min_epi32 (limit, floorFixed), _mm256_set1_epi32 (px.height << 8));
    const auto fills = _mm256_and_si256 (active, _mm256_cmpgt_epi32 (bottom, top));
    const auto fillTop = _mm256_blendv_epi8 (bottom, top, fills); // a column that fills nothing: an empty span

    auto covered = _mm256_min_epi32 (limit, top);
    auto from = _mm256_blendv_epi8 (_mm256_set1_epi32 (1 << 30), top, fills);
    auto to = _mm256_blendv_epi8 (zero, bottom, fills);
    WideBand leftBand { zero, zero }, rightBand { zero, zero };
    if (row.ribbons)
    {
        leftBand = ribbonWide (row.left, x, row.halfRibbon, limit, active, covered, from, to);
        rightBand = ribbonWide (row.right, x, row.halfRibbon, limit, active, covered, from, to);
    }
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (horizon + x), _mm256_blendv_epi8 (limit, covered, active));

    // The pixel rows any of the eight columns draws in.
    alignas (32) int fromLanes[8], toLanes[8];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (fromLanes), from);
    _mm256_store_si256 (reinterpret_cast<__m256i*> (toLanes), to);
    const int highest = std::max (0, *std::min_element (fromLanes, fromLanes + 8));
    const int lowest = std::min (px.height << 8, *std::max_element (toLanes, toLanes + 8));

    const auto bgRb = _mm256_set1_epi32 ((int) row.bg.rb), bgG = _mm256_set1_epi32 ((int) row.bg.g);
    const auto leftRb = _mm256_set1_epi32 ((int) row.leftInk.rb), leftG = _mm256_set1_epi32 ((int) row.leftInk.g);
    const auto rightRb = _mm256_set1_epi32 ((int) row.rightInk.rb), rightG = _mm256_set1_epi32 ((int) row.rightInk.g);
    const auto ribbonWeight = _mm256_set1_epi32 (row.ribbonWeight);

    for (int y = highest >> 8; y < (lowest + 255) >> 8; ++y)
    {
        const auto edge = _mm256_set1_epi32 (y << 8);
        auto* p = reinterpret_cast<__m256i*> (px.at (x, y));
        auto pixels = blendWide (_mm256_loadu_si256 (p), bgRb, bgG, coverage (edge, fillTop, bottom));
        if (row.ribbons)
        {
            pixels = blendWide (pixels, leftRb, leftG, _mm256_srli_epi32 (_mm256_mullo_epi32 (ribbonWeight, coverage (edge, leftBand.top, leftBand.bottom)), 8));
            pixels = blendWide (pixels, rightRb, rightG, _mm256_srli_epi32 (_mm256_mullo_epi32 (ribbonWeight, coverage (edge, rightBand.top, rightBand.bottom)), 8));
        }
        _mm256_storeu_si256 (p, pixels);
    }
    return true;
}
#undef RIDGES_WIDE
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

bool setWideRaster (bool wanted) noexcept
{
    wideRaster = wanted && juce::SystemStats::hasAVX2();
    return wideRaster;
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

        // The older ridges eight columns at a time where the processor can, the rest column by column.
        const OlderRow older { ridge, leftLine, rightLine, fs.x, fs.y, slope, halfRibbon, ribbonWeight, ribbons, bg, left, right };
        const bool wide = wideRaster && ! newest;
        int wideFrom = 0; // the next column that may start eight at a time

        for (int j = 0; j + 1 < columns; ++j)
        {
            if (wide && j >= wideFrom && j + 9 <= columns && ridge.first + j + 8 <= px.width)
            {
                if (olderColumnsWide (px, older, horizonData, j))
                {
                    j += 7;
                    continue;
                }
                wideFrom = j + 8; // a ribbon's end: these eight go one by one
            }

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
