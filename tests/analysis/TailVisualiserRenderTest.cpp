#include "VisualiserRig.h"
#include "analysis/RidgeRaster.h"
#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>


using rig::Tone;
using rig::VisualiserRig;

namespace
{
juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Writes the picture for a person to look at, when a folder for that was named.
void writeSnapshot (juce::Component& c, const char* name)
{
    const auto image = render (c);
    ASSERT_TRUE (image.isValid());

    const auto folder = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {});
    if (folder.isEmpty())
        return;

    juce::File (folder).createDirectory();
    const auto file = juce::File (folder).getChildFile (juce::String ("visualiser-") + name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// A tail that decays and wanders like a reverb, over a bass line and a vocal-ish resonance in the
// compared signal.
void playScene (VisualiserRig& r, int ticks)
{
    juce::Random random (7);
    for (int i = 0; i < ticks; ++i)
    {
        const auto swell = 0.6f + 0.4f * (float) std::sin (i * 0.21);
        r.feed ({ { 62.0f, 0.30f * swell, 0.22f * swell, 0.20f },
                  { 110.0f, 0.20f, 0.28f * swell, 0.10f },
                  { 400.0f, 0.05f, 0.04f, 0.12f },
                  { 1200.0f, 0.06f * swell, 0.02f, 0.0f },
                  { 3100.0f + 40.0f * (float) random.nextDouble(), 0.01f, 0.03f * swell, 0.0f },
                  { 8000.0f, 0.004f, 0.006f, 0.0f } });
        r.tick();
    }
}
} // namespace

TEST (TailVisualiserRenderTest, SnapshotsAt880x180)
{
    struct Shot
    {
        const char* name;
        int mode;
        bool sidechain;
        float duck;
        bool clearUsed;
    };

    const Shot shots[] {
        { "input-all", 2, false, 1.0f, false },
        { "sidechain-all", 2, true, 1.0f, true },
        { "sidechain-mask", 1, true, 1.0f, true },
        { "input-off", 0, false, 1.0f, true },
        { "hint", 2, false, 1.0f, false },
        { "duck", 2, true, 0.3f, true },
    };

    for (const auto& shot : shots)
    {
        VisualiserRig r;
        r.processor.apvts.state.setProperty ("analysisMode", shot.mode, nullptr);
        r.processor.apvts.state.setProperty ("clearUsed", shot.clearUsed, nullptr);
        r.processor.sidechainActive = shot.sidechain;
        r.processor.duckGain = shot.duck;
        playScene (r, 90);

        EXPECT_EQ (r.visualiser.isHintVisible(), ! shot.clearUsed) << shot.name;
        EXPECT_EQ (r.visualiser.getDuckLine().isNotEmpty(), shot.duck < 1.0f) << shot.name;
        writeSnapshot (r.visualiser, shot.name);
    }

    VisualiserRig small;
    small.visualiser.setSize (880, 20);
    small.processor.duckGain = 0.5f;
    playScene (small, 40);
    writeSnapshot (small.visualiser, "too-small");
}

namespace
{
bool isAmber (juce::Colour c) { return c.getRed() > 170 && c.getGreen() > 100 && c.getGreen() < 210 && c.getBlue() < 120; }
bool isPink (juce::Colour c) { return c.getRed() > 190 && c.getGreen() < 160 && c.getBlue() > 90 && c.getBlue() < 200 && c.getRed() > c.getBlue() + 40; }

// How many pixels within `radius` of `p` pass the test.
template <typename Test>
int countNear (const juce::Image& image, juce::Point<float> p, int radius, Test test)
{
    int n = 0;
    for (int y = juce::roundToInt (p.y) - radius; y <= juce::roundToInt (p.y) + radius; ++y)
        for (int x = juce::roundToInt (p.x) - radius; x <= juce::roundToInt (p.x) + radius; ++x)
            if (image.getBounds().contains (x, y) && test (image.getPixelAt (x, y)))
                ++n;
    return n;
}
} // namespace

// The tail masks the input at 400 Hz, where the input also resonates: amber over the newest ridge
// there with either analysis on, pink stems at the front only with ALL, neither with OFF.
TEST (TailVisualiserRenderTest, MaskingOverlayAndResonanceStemsReachThePixels)
{
    struct Case { int mode; bool amber, stem; };
    for (const auto& c : { Case { 0, false, false }, Case { 1, true, false }, Case { 2, true, true } })
    {
        VisualiserRig r;
        r.processor.apvts.state.setProperty ("analysisMode", c.mode, nullptr);
        r.processor.apvts.state.setProperty ("clearUsed", true, nullptr);
        r.feedAndTick ({ { 400.0f, 0.2f, 0.2f, 0.1f } }, 40);
        const auto image = render (r.visualiser);
        SCOPED_TRACE ("mode " + juce::String (c.mode));

        // The masked band: where the smoothed masking peaks.
        const auto& mask = r.visualiser.getAnalysis().maskSmooth;
        const auto band = (size_t) std::distance (mask.begin(), std::max_element (mask.begin(), mask.end()));
        ASSERT_GE (mask[band], 0.25f);
        const auto& segments = r.visualiser.getSegments();
        ASSERT_LT (band, segments.size());
        const auto onRidge = segments[band].line.getPointAlongLineProportionally (0.5f);
        EXPECT_EQ (countNear (image, onRidge, 2, isAmber) > 3, c.amber);

        // The resonance stem rises from the front edge of the floor at the resonant band.
        const auto resBand = r.visualiser.getAnalysis().resBand;
        ASSERT_GE (resBand, 0);
        const auto& scene = r.visualiser.getScene();
        const auto x = TailScene::bandX (resBand);
        const auto strength = r.visualiser.getAnalysis().resSmooth[(size_t) resBand];
        const auto stemMiddle = (scene.project (x, 0.0f, TailScene::sceneFront)
                                 + scene.project (x, 0.25f * strength + 0.12f, TailScene::sceneFront)) * 0.5f;
        EXPECT_EQ (countNear (image, stemMiddle, 1, isPink) > 2, c.stem);
    }
}

// A window shown at 1.875 times its design draws the display at its real pixel size: the grid and
// ridge lines stay about as thin as at the default, instead of a blurred 1.875-fold upscale.
TEST (TailVisualiserRenderTest, DrawsAtTheRealPixelSizeWhenScaled)
{
    VisualiserRig r;
    r.processor.apvts.state.setProperty ("analysisMode", 0, nullptr);
    playScene (r, 40);

    const auto shot = [&] (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (880 * scale), juce::roundToInt (180 * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        r.visualiser.paintEntireComponent (g, true);
        return image;
    };

    // Sharpness: the share of strong vertical steps between neighbouring pixels, a measure that an
    // interpolated upscale flattens and a real-size drawing keeps.
    const auto sharpness = [] (const juce::Image& image)
    {
        int steps = 0, total = 0;
        for (int y = 1; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); x += 2)
            {
                ++total;
                steps += std::abs (image.getPixelAt (x, y).getBrightness() - image.getPixelAt (x, y - 1).getBrightness()) > 0.12f;
            }
        return (float) steps / (float) total;
    };

    const auto small = shot (1.0f);
    const auto large = shot (1.875f);
    ASSERT_EQ (large.getWidth(), 1650);
    writeSnapshot (r.visualiser, "scene-880x180");
    test::savePng (large, "visualiser-scene-1650x338");

    // The fault this guards against: the default picture blown up to the larger size.
    const auto upscaled = small.rescaled (large.getWidth(), large.getHeight(), juce::Graphics::highResamplingQuality);
    EXPECT_GT (sharpness (large), 1.3f * sharpness (upscaled));
}

// Between two ticks the landscape is drawn once: a repaint for a button or a text over it copies the
// last picture. The buttons keep pictures of their own, placed on whole device pixels at any window
// scale, and a change of a button (the sidechain state on the help button) reaches the screen.
TEST (TailVisualiserRenderTest, RepaintsBetweenTicksReuseTheLandscapeAndButtonsFollowTheirChanges)
{
    VisualiserRig r;
    playScene (r, 40);
    auto& v = r.visualiser;

    constexpr float scale = 1.875f;
    const auto shot = [&]
    {
        juce::Image image (juce::Image::ARGB, 1650, 338, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        v.paintEntireComponent (g, true);
        return image;
    };

    const auto first = shot();
    const int builds = v.getLandscapeBuilds();
    const auto again = shot();
    EXPECT_EQ (v.getLandscapeBuilds(), builds);
    int differing = 0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            differing += first.getPixelAt (x, y) != again.getPixelAt (x, y);
    EXPECT_EQ (differing, 0);

    // The help button's text turns green when a sidechain arrives; the next tick draws a new landscape.
    const auto help = (r.button ("help").getBounds().toFloat() * scale).getSmallestIntegerContainer();
    const auto greenIn = [&] (const juce::Image& image)
    {
        int count = 0;
        for (int y = help.getY(); y < help.getBottom(); ++y)
            for (int x = help.getX(); x < help.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                count += p.getGreen() > 170 && p.getRed() < 150 && p.getBlue() < 190 && p.getGreen() > p.getRed() + 60;
            }
        return count;
    };
    EXPECT_EQ (greenIn (first), 0);

    r.processor.sidechainActive = true;
    r.feed ({ { 400.0f, 0.2f, 0.1f, 0.05f } });
    r.tick();
    const auto after = shot();
    EXPECT_EQ (v.getLandscapeBuilds(), builds + 1);
    EXPECT_GT (greenIn (after), 30);
}

// The landscape goes straight into a software context's pixels when they are ARGB and whole device
// pixels line up; any other target (here RGB) draws it through the framework. Both must show the
// same picture, at the default and a fractional scale with the display off the pixel grid, and the
// straight copy must leave everything outside the context's clip as it was.
TEST (TailVisualiserRenderTest, StraightCopyMatchesTheFrameworkAndKeepsToTheClip)
{
    VisualiserRig r;
    playScene (r, 40);
    auto& v = r.visualiser;

    struct Case
    {
        float scale;
        juce::Point<float> offset;
    };
    for (const auto& c : { Case { 1.0f, {} }, Case { 1.5f, { 3.0f, 1.0f } }, Case { 1.3f, { 0.4f, 0.7f } } })
    {
        SCOPED_TRACE (c.scale);
        const int w = juce::roundToInt (900.0f * c.scale), h = juce::roundToInt (200.0f * c.scale);
        const auto transform = juce::AffineTransform::translation (c.offset).scaled (c.scale);
        const auto shot = [&] (juce::Image::PixelFormat format, juce::Rectangle<int> clip)
        {
            juce::Image image (format, w, h, false, juce::SoftwareImageType());
            image.clear (image.getBounds(), juce::Colours::magenta);
            juce::Graphics g (image);
            g.reduceClipRegion (clip);
            g.addTransform (transform);
            v.paintEntireComponent (g, true);
            return image;
        };

        const juce::Rectangle<int> all (0, 0, w, h);
        const auto straight = shot (juce::Image::ARGB, all);
        const auto drawn = shot (juce::Image::RGB, all);
        const auto shown = v.getLocalBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer().reduced (2);

        int differ = 0;
        for (int y = shown.getY(); y < shown.getBottom(); ++y)
            for (int x = shown.getX(); x < shown.getRight(); ++x)
            {
                const auto a = straight.getPixelAt (x, y), b = drawn.getPixelAt (x, y);
                differ += std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                      std::abs (a.getBlue() - b.getBlue()) }) > 2;
            }
        EXPECT_EQ (differ, 0);

        // A clip through the middle of the landscape: inside it the same picture, outside untouched.
        const auto clip = shown.withTrimmedLeft (shown.getWidth() / 3).withTrimmedTop (shown.getHeight() / 4)
                              .withWidth (shown.getWidth() / 4).withHeight (shown.getHeight() / 2);
        const auto clipped = shot (juce::Image::ARGB, clip);
        int outside = 0, inside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = clipped.getPixelAt (x, y);
                if (clip.contains (x, y))
                    inside += p != straight.getPixelAt (x, y);
                else
                    outside += p != juce::Colours::magenta;
            }
        EXPECT_EQ (outside, 0);
        EXPECT_EQ (inside, 0);
    }
}

// The older ridges are drawn eight columns at a time where the processor allows it, column by column
// elsewhere: the two must give the same pixels, at the default size and at a fractional scale where
// the ribbons' ends and the picture's right edge fall inside a group of eight.
TEST (TailVisualiserRenderTest, EightColumnsAtATimeGiveTheSamePixelsAsOneByOne)
{
    VisualiserRig r;
    playScene (r, 40);
    auto& v = r.visualiser;

    const auto shot = [&] (float scale, bool wide)
    {
        ridges::setWideRaster (wide);
        v.setSize (v.getWidth() + 1, v.getHeight()); // a new size draws the picture afresh
        v.setSize (v.getWidth() - 1, v.getHeight());
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) v.getWidth() * scale), juce::roundToInt ((float) v.getHeight() * scale),
                           true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        v.paintEntireComponent (g, true);
        return image;
    };

    if (! ridges::setWideRaster (true))
        GTEST_SKIP() << "no AVX2 on this processor: only the column-by-column raster exists here";

    for (const auto scale : { 1.0f, 1.37f })
    {
        SCOPED_TRACE (scale);
        const auto wide = shot (scale, true);
        const auto single = shot (scale, false);
        int differ = 0;
        for (int y = 0; y < wide.getHeight(); ++y)
            for (int x = 0; x < wide.getWidth(); ++x)
                differ += wide.getPixelAt (x, y) != single.getPixelAt (x, y);
        EXPECT_EQ (differ, 0);
    }
    ridges::setWideRaster (true);
}
