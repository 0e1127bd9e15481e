// Renders real sliders with the editor's two look-and-feels off-screen and
// checks the pixels that matter to a user: where the value arc, the track, the
// thumb, the amber modulation ring and the bipolar bar's fill and marks land.
// Every rendered image is also written as a PNG so it can be inspected by eye.

#include "editor/BipolarBarLookAndFeel.h"
#include "editor/Colours.h"
#include "editor/MirravaneLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Snapshots are rendered at this zoom so that antialiased edges are a small
// fraction of every stroke we sample, even at the 2 px minimum line width.
constexpr float kZoom = 8.0f;

constexpr float kPi = juce::MathConstants<float>::pi;
constexpr float kStartAngle = 1.2f * kPi; // the framework's default rotary range
// onCircle measures angles clockwise from 12 o'clock, so the sweep runs 1.6π from about 7 o'clock
// to about 5 o'clock, leaving the gap at the bottom.
constexpr float kEndAngle = 2.8f * kPi;

// The colour, alpha included, that the modulation ring and its dot are expected to paint; it is
// always compared within a tolerance.
const juce::Colour kAmber { 0xe6ffb347 };

//============================================================================== image helpers
juce::File snapshotFolder()
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {});
    auto folder = fromEnv.isNotEmpty() ? juce::File (fromEnv)
                                       : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                             .getChildFile ("mirravane-lookandfeel");
    folder.createDirectory();
    return folder;
}

void savePng (const juce::Image& image, const juce::String& name)
{
    // An invalid image, as a zero-size component may give, has nothing to write, so no file is
    // created.
    if (! image.isValid())
        return;

    // Names contain sizes and values such as "0.83", so createLegalFileName replaces any character
    // a file name cannot hold.
    const auto file = snapshotFolder().getChildFile (juce::File::createLegalFileName (name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (out.openedOk())
        png.writeImageToStream (image, out);
}

juce::Image snapshot (juce::Component& c, const juce::String& name)
{
    // Rendered at kZoom, so the image is 8 times the component's size; pixelAt maps points back
    // into it.
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, kZoom);
    savePng (image, name);
    return image;
}

// The pixel under a point given in the component's own (unzoomed) coordinates.
juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    // Example: the point (20.3, 5) reads pixel (162, 40). Points outside the image read as
    // transparent black, so they count as nothing drawn.
    const auto px = (int) std::floor (p.x * kZoom);
    const auto py = (int) std::floor (p.y * kZoom);

    if (! juce::isPositiveAndBelow (px, image.getWidth()) || ! juce::isPositiveAndBelow (py, image.getHeight()))
        return juce::Colours::transparentBlack;

    return image.getPixelAt (px, py);
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    // The largest difference over the four channels, in 0..255. Colours differing by 3 in red and
    // 10 in alpha are 10 apart.
    return juce::jmax (std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()),
                       std::abs (a.getAlpha() - b.getAlpha()));
}

::testing::AssertionResult looksLike (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    // The default of 6 per channel absorbs antialiasing and blending rounding.
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (true)
                                         << " is not " << expected.toDisplayString (true);
}

::testing::AssertionResult isTransparent (juce::Colour actual)
{
    // Alpha up to 8 of 255 still counts as empty, so faint antialiased fringes do not fail the
    // check.
    if (actual.getAlpha() <= 8)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "expected nothing drawn, found " << actual.toDisplayString (true);
}

//============================================================================== knob helpers
// Where a knob of a given component size draws: centre, arc radius and line width.
struct KnobSize
{
    int width, height;
    float radius, lineWidth;

    juce::Point<float> centre() const { return { width * 0.5f, height * 0.5f }; }
    // The modulation ring sits 1.1 line widths outside the arc. For the 80 px knob that gives 34 +
    // 1.1 × 4.08 ≈ 38.49.
    float ringRadius() const { return radius + 1.1f * lineWidth; }
    juce::String label() const { return juce::String (width) + "x" + juce::String (height); }
};

// 0 maps to the sweep's start, 1 to its end, and 0.5 to 2π, which is straight up.
float angleOf (float proportion) { return kStartAngle + proportion * (kEndAngle - kStartAngle); }

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downward, so x uses sin and y uses -cos. Angle 0 is 12 o'clock and π/2 is 3
    // o'clock; radius 10 at π/2 gives centre + (10, 0).
    return centre.translated (radius * std::sin (angle), -radius * std::cos (angle));
}

// The value arc's gradient runs from the top-left to the bottom-right corner of
// the knob area (the component inset by 6 px).
juce::Colour gradientColourAt (const KnobSize& knob, juce::Point<float> p)
{
    const juce::Point<float> from { 6.0f, 6.0f };
    const juce::Point<float> to { knob.width - 6.0f, knob.height - 6.0f };
    const auto along = to - from;
    // The point's projection onto the corner-to-corner line, as a fraction of its length. For the
    // 80 px knob the line runs (6,6) to (74,74), and the centre (40,40) gives t = 0.5. Points
    // beyond the corners are clamped to the end colours.
    const auto t = ((p - from).x * along.x + (p - from).y * along.y) / (along.x * along.x + along.y * along.y);
    return Colours::accent.interpolatedWith (Colours::accent2, juce::jlimit (0.0f, 1.0f, t));
}

// Fraction of the sweep that the thumb's glow and the round caps may blur
// around a given position; samples that close to it are not checked.
float blurMargin (const KnobSize& knob)
{
    // An arc of 1.6 line widths, turned into an angle by dividing by the radius, then into a share
    // of the 1.6π sweep. For the 80 px knob: 1.6 × 4.08 / 34 / (1.6π) ≈ 0.038.
    return 1.6f * knob.lineWidth / knob.radius / (kEndAngle - kStartAngle);
}

struct Knob
{
    // Declared before the slider, so the look outlives it. The destructor still detaches it,
    // because JUCE asserts when a LookAndFeel is destroyed while a component uses it.
    MirravaneLookAndFeel look;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    Knob (int width, int height, double value)
    {
        slider.setLookAndFeel (&look);
        // With a 0..1 range the slider's value equals the proportion of the sweep that angleOf
        // expects.
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (width, height);
    }

    ~Knob() { slider.setLookAndFeel (nullptr); }

    // Sets only the properties that are given, so nullopt tests a property that is missing, not
    // one that is false or zero.
    void setModulation (std::optional<juce::var> active, std::optional<juce::var> norm)
    {
        if (active) slider.getProperties().set ("modActive", *active);
        if (norm)   slider.getProperties().set ("modNorm", *norm);
    }
};

// Sizes whose radius and line width are known: the 40 px knob sits on the
// 2 px line-width floor, the others scale with the radius.
const KnobSize kKnobSizes[] = {
    { 40, 40, 14.0f, 2.0f },
    { 80, 80, 34.0f, 4.08f },
    { 200, 200, 94.0f, 11.28f },
    { 120, 60, 24.0f, 2.88f }, // wide: the smaller side sets the radius
};

const float kSweepSamples[] = { 0.02f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.98f };

//============================================================================== bar helpers
struct Bar
{
    BipolarBarLookAndFeel look;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    // Drawn as the fill through the slider's track colour, which the constructor sets.
    static inline const juce::Colour fill { 0xccb36bff };

    Bar (int width, int height, double value)
    {
        slider.setLookAndFeel (&look);
        slider.setColour (juce::Slider::trackColourId, fill);
        slider.setColour (juce::Slider::backgroundColourId, Colours::track);
        // A -1..1 range puts value 0 in the middle, where the centre mark and the fill's anchor
        // sit.
        slider.setRange (-1.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (width, height);
    }

    ~Bar() { slider.setLookAndFeel (nullptr); }

    float centreX() const { return slider.getPositionOfValue (0.0); }
    float valueX() const { return slider.getPositionOfValue (slider.getValue()); }
    // The bar occupies the middle 40% of the height; for a 30 px slider that is y 9 to 21.
    float barTop() const { return 0.3f * (float) slider.getHeight(); }
    float barBottom() const { return 0.7f * (float) slider.getHeight(); }
};
} // namespace

//============================================================================== palette and defaults
TEST (Palette, HoldsTheEditorColours)
{
    // The palette's exact ARGB values, so any change to a colour shows up here by name.
    const struct { const char* name; juce::Colour colour; juce::uint32 argb; } cases[] = {
        { "bg", Colours::bg, 0xff0b0d12 },         { "panel", Colours::panel, 0xff12151d },
        { "accent", Colours::accent, 0xff5ce1ff }, { "accent2", Colours::accent2, 0xffb36bff },
        { "track", Colours::track, 0xff242a36 },   { "text", Colours::text, 0xffd7dce6 },
        { "dim", Colours::dim, 0xff6b7384 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
}

TEST (MirravaneLookAndFeel, WidgetsInsideTheEditorPickUpItsColours)
{
    MirravaneLookAndFeel look;
    juce::Component editor;
    // Children take their colours from the look-and-feel set on their parent, because findColour
    // falls back to the component's look-and-feel, which is inherited from the parent.
    editor.setLookAndFeel (&look);
    juce::Slider knob;
    juce::Label label;
    juce::ToggleButton toggle;
    juce::TextButton button;

    for (auto* child : std::initializer_list<juce::Component*> { &knob, &label, &toggle, &button })
        editor.addAndMakeVisible (child);

    const struct { juce::Component* widget; int id; juce::Colour expected; const char* what; } cases[] = {
        { &knob, juce::Slider::textBoxTextColourId, Colours::text, "slider text" },
        { &knob, juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack, "slider outline" },
        { &label, juce::Label::textColourId, Colours::dim, "label text" },
        { &toggle, juce::ToggleButton::textColourId, Colours::text, "toggle text" },
        { &toggle, juce::ToggleButton::tickColourId, Colours::accent2, "toggle tick" },
        // Everything else keeps the framework's dark scheme.
        { &button, juce::TextButton::buttonColourId,
          juce::LookAndFeel_V4().findColour (juce::TextButton::buttonColourId), "text button" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.widget->findColour (c.id).getARGB(), c.expected.getARGB()) << c.what;

    editor.removeAllChildren();
    editor.setLookAndFeel (nullptr);
}

TEST (BipolarBarLookAndFeel, LeavesTheFrameworkColoursAloneBeyondItsValueBoxes)
{
    BipolarBarLookAndFeel bar;
    juce::LookAndFeel_V4 framework;

    // For each of these ids the bar's look returns the same colour as a plain LookAndFeel_V4.
    for (int id : { (int) juce::Slider::trackColourId, (int) juce::Slider::backgroundColourId, (int) juce::Label::textColourId,
                    (int) juce::ToggleButton::tickColourId })
        EXPECT_EQ (bar.findColour (id).getARGB(), framework.findColour (id).getARGB()) << "colour id " << id;

    // The depth boxes take the window's palette: its text on its track colour, with no bright outline.
    EXPECT_EQ (bar.findColour (juce::Slider::textBoxTextColourId).getARGB(), Colours::text.getARGB());
    EXPECT_EQ (bar.findColour (juce::Slider::textBoxBackgroundColourId).getARGB(), Colours::track.getARGB());
    // Only the outline's alpha is checked: with alpha 0 its RGB does not matter.
    EXPECT_EQ (bar.findColour (juce::Slider::textBoxOutlineColourId).getAlpha(), 0);
}

//============================================================================== knob geometry
TEST (KnobDrawing, TrackRingHasTheExpectedRadiusAndThickness)
{
    for (const auto& size : kKnobSizes)
    {
        SCOPED_TRACE (size.label().toStdString());
        Knob knob (size.width, size.height, 0.0);
        const auto image = snapshot (knob.slider, "knob_track_" + size.label());

        // Walk outward from the centre along 3 o'clock, which the track always covers.
        const auto threeOClock = 2.5f * kPi;
        // The pixel row through the centre, which also runs through the 3 o'clock point of the
        // track.
        const auto y = (int) std::floor (size.centre().y * kZoom);
        int firstLit = -1, lastLit = -1;

        // Scans rightward from the centre, recording the first and last pixels that are at least
        // half opaque; these bracket the track's stroke.
        for (int px = (int) (size.centre().x * kZoom); px < image.getWidth(); ++px)
        {
            if (image.getPixelAt (px, y).getAlpha() >= 128)
            {
                if (firstLit < 0) firstLit = px;
                lastLit = px;
            }
        }

        // For the 80 px knob: inner = (40 + 34 − 2.04) × 8 ≈ 575.7 and outer = (40 + 34 + 2.04) ×
        // 8 ≈ 608.3, a stroke about 32.6 px wide.
        const auto inner = (size.centre().x + size.radius - 0.5f * size.lineWidth) * kZoom;
        const auto outer = (size.centre().x + size.radius + 0.5f * size.lineWidth) * kZoom;
        EXPECT_NEAR ((float) firstLit, inner, 1.5f);
        // lastLit is the last covered pixel, so the stroke's outer edge is one pixel past it.
        EXPECT_NEAR ((float) lastLit + 1.0f, outer, 1.5f);
        EXPECT_NEAR ((float) (lastLit + 1 - firstLit), size.lineWidth * kZoom, 1.0f) << "line width";
        // At value 0 the whole arc is track, so 3 o'clock shows the plain track colour.
        EXPECT_TRUE (looksLike (pixelAt (image, onCircle (size.centre(), size.radius, threeOClock)), Colours::track));

        // No knob body: the middle stays empty.
        EXPECT_TRUE (isTransparent (pixelAt (image, size.centre())));
        // The track stops at the sweep's ends: straight down (6 o'clock) is the gap.
        EXPECT_TRUE (isTransparent (pixelAt (image, onCircle (size.centre(), size.radius, kPi))));
    }
}

TEST (KnobDrawing, ValueArcIsTheGradientUpToTheValueAndTrackBeyond)
{
    const float values[] = { 0.0f, 0.25f, 0.5f, 0.83f, 1.0f };

    for (const auto& size : kKnobSizes)
    {
        for (auto value : values)
        {
            SCOPED_TRACE ((size.label() + " value " + juce::String (value)).toStdString());
            Knob knob (size.width, size.height, value);
            const auto image = snapshot (knob.slider, "knob_value_" + size.label() + "_" + juce::String (value));
            const auto margin = blurMargin (size);

            for (auto at : kSweepSamples)
            {
                // Samples within the blur margin of the thumb are skipped, since its glow and the
                // round caps alter them.
                if (std::abs (at - value) < margin)
                    continue;

                const auto p = onCircle (size.centre(), size.radius, angleOf (at));
                // Before the value the arc shows the gradient at that exact point; from the value
                // onward it shows the track.
                const auto expected = at < value ? gradientColourAt (size, p) : Colours::track;
                EXPECT_TRUE (looksLike (pixelAt (image, p), expected, 8)) << "at " << at;
            }
        }
    }
}

TEST (KnobDrawing, ValueArcShadesFromCyanAtTopLeftToVioletAtBottomRight)
{
    Knob knob (80, 80, 1.0);
    const auto image = snapshot (knob.slider, "knob_full_gradient");
    const KnobSize size = kKnobSizes[1];

    // 1.75π is about half past ten and 2.75π is about half past four. The test only requires each
    // pixel to be closer to its own end colour, not an exact match.
    const auto topLeft = pixelAt (image, onCircle (size.centre(), size.radius, 1.75f * kPi));
    const auto bottomRight = pixelAt (image, onCircle (size.centre(), size.radius, 2.75f * kPi));

    EXPECT_LT (channelDistance (topLeft, Colours::accent), channelDistance (topLeft, Colours::accent2));
    EXPECT_LT (channelDistance (bottomRight, Colours::accent2), channelDistance (bottomRight, Colours::accent));
}

TEST (KnobDrawing, ThumbIsAWhiteDotWithACyanGlowOnTheValueArc)
{
    const float values[] = { 0.0f, 0.37f, 0.5f, 1.0f };

    for (const auto& size : kKnobSizes)
    {
        for (auto value : values)
        {
            SCOPED_TRACE ((size.label() + " value " + juce::String (value)).toStdString());
            Knob knob (size.width, size.height, value);
            const auto image = snapshot (knob.slider, "knob_thumb_" + size.label() + "_" + juce::String (value));
            const auto a = angleOf (value);

            // The thumb's centre lies on the arc at the value's angle.
            EXPECT_TRUE (looksLike (pixelAt (image, onCircle (size.centre(), size.radius, a)), juce::Colours::white));

            // Just inside the arc but within the glow: faint cyan over nothing.
            const auto glow = pixelAt (image, onCircle (size.centre(), size.radius - 1.1f * size.lineWidth, a));
            // The glow's alpha should be near 0x40 within 10. Forcing the pixel opaque then
            // compares its hue alone with the accent colour.
            EXPECT_NEAR (glow.getAlpha(), 0x40, 10);
            EXPECT_TRUE (looksLike (glow.withAlpha (1.0f), Colours::accent, 12));

            // Further in there is nothing: the knob has no pointer line.
            EXPECT_TRUE (isTransparent (pixelAt (image, onCircle (size.centre(), size.radius - 2.0f * size.lineWidth, a))));
        }
    }
}

//============================================================================== modulation ring
namespace
{
struct RingCase
{
    const char* name;
    // Left empty to test a missing property; otherwise the var is stored on the slider as given.
    std::optional<juce::var> modActive, modNorm;
    float value;
    std::optional<std::pair<float, float>> ring; // expected span as proportions, or no ring
};

// Used both as a modNorm value for the ring and in the degenerate draw calls.
const auto kNaN = std::numeric_limits<double>::quiet_NaN();

// The expected rules, case by case. The ring shows only when modActive is true; false or missing
// means no ring, even with a norm. It spans from the smaller to the larger of value and norm. A
// norm outside 0..1 is clamped, so 1.7 gives 0.5..1.0. A missing or NaN norm leaves a zero-length
// ring at the value.
const RingCase kRingCases[] = {
    { "no_properties", std::nullopt, std::nullopt, 0.5f, std::nullopt },
    { "inactive_with_norm", false, 0.9, 0.5f, std::nullopt },
    { "norm_without_active", std::nullopt, 0.9, 0.5f, std::nullopt },
    { "modulated_up", true, 0.9, 0.5f, std::make_pair (0.5f, 0.9f) },
    { "modulated_down", true, 0.1, 0.6f, std::make_pair (0.1f, 0.6f) },
    { "to_the_minimum", true, 0.0, 0.7f, std::make_pair (0.0f, 0.7f) },
    { "to_the_maximum", true, 1.0, 0.2f, std::make_pair (0.2f, 1.0f) },
    { "norm_equals_value", true, 0.4, 0.4f, std::make_pair (0.4f, 0.4f) },
    { "active_without_norm", true, std::nullopt, 0.3f, std::make_pair (0.3f, 0.3f) },
    { "norm_above_range", true, 1.7, 0.5f, std::make_pair (0.5f, 1.0f) },
    { "norm_below_range", true, -0.5, 0.5f, std::make_pair (0.0f, 0.5f) },
    { "norm_nan", true, kNaN, 0.45f, std::make_pair (0.45f, 0.45f) },
};
} // namespace

TEST (KnobModulationRing, ShowsOnlyWhileActiveAndSpansValueToModulatedValue)
{
    // Sizes at which the ring fits inside the component everywhere.
    for (const auto& size : { kKnobSizes[0], kKnobSizes[1], kKnobSizes[3] })
    {
        for (const auto& c : kRingCases)
        {
            SCOPED_TRACE ((size.label() + " " + c.name).toStdString());
            Knob knob (size.width, size.height, c.value);
            knob.setModulation (c.modActive, c.modNorm);
            const auto image = snapshot (knob.slider, "knob_ring_" + size.label() + "_" + c.name);
            const auto margin = blurMargin (size);
            // Samples are taken at the ring's radius, outside the value arc.
            const auto R = size.ringRadius();

            // Sample along the ring and a little beyond both ends of the sweep.
            for (auto at : { -0.12f, 0.02f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.98f, 1.12f })
            {
                const auto pixel = pixelAt (image, onCircle (size.centre(), R, angleOf (at)));

                if (! c.ring)
                {
                    // With no ring, everything must be empty except near the value, where the
                    // thumb's glow may reach.
                    if (std::abs (at - c.value) > margin)
                    {
                        EXPECT_TRUE (isTransparent (pixel)) << "at " << at;
                    }
                }
                else if (at > c.ring->first + margin && at < c.ring->second - margin)
                {
                    EXPECT_TRUE (looksLike (pixel, kAmber, 10)) << "at " << at;
                }
                else if (at < c.ring->first - margin || at > c.ring->second + margin)
                {
                    EXPECT_TRUE (isTransparent (pixel)) << "at " << at;
                }
            }
        }
    }
}

TEST (KnobModulationRing, DotMarksTheModulatedPosition)
{
    for (const auto& size : { kKnobSizes[0], kKnobSizes[1], kKnobSizes[3] })
    {
        for (const auto& c : kRingCases)
        {
            if (! c.ring)
                continue;

            SCOPED_TRACE ((size.label() + " " + c.name).toStdString());
            Knob knob (size.width, size.height, c.value);
            knob.setModulation (c.modActive, c.modNorm);
            const auto image = snapshot (knob.slider, "knob_dot_" + size.label() + "_" + c.name);

            // The dot is twice as thick as the ring, so it alone reaches this far out.
            const auto outside = size.ringRadius() + 0.42f * size.lineWidth;
            // The dot marks the end of the span that is not the value. modulated_up (0.5, 0.9)
            // puts it at 0.9 and modulated_down (0.1, 0.6) at 0.1. A zero-length span puts it on
            // the value.
            const auto dotAt = juce::exactlyEqual (c.ring->first, c.value) ? c.ring->second : c.ring->first;
            const auto middle = 0.5f * (c.ring->first + c.ring->second);

            // Over the thumb the edge of its cyan glow tints the dot a little.
            const auto tolerance = juce::exactlyEqual (dotAt, c.value) ? 24 : 10;
            EXPECT_TRUE (looksLike (pixelAt (image, onCircle (size.centre(), outside, angleOf (dotAt))), kAmber, tolerance));

            // Along the rest of the ring nothing reaches that far out.
            if (c.ring->second - c.ring->first > 2.0f * blurMargin (size))
            {
                EXPECT_TRUE (isTransparent (pixelAt (image, onCircle (size.centre(), outside, angleOf (middle)))));
            }
        }
    }
}

//============================================================================== bipolar bar
TEST (BipolarBar, FillsFromTheCentreTowardsTheValue)
{
    const struct { int width, height; } sizes[] = { { 200, 30 }, { 120, 20 }, { 300, 50 } };
    const float values[] = { -1.0f, -0.5f, -0.1f, 0.0f, 0.3f, 1.0f };

    for (const auto& size : sizes)
    {
        for (auto value : values)
        {
            const auto name = juce::String (size.width) + "x" + juce::String (size.height) + "_" + juce::String (value);
            SCOPED_TRACE (name.toStdString());
            Bar bar (size.width, size.height, value);
            const auto image = snapshot (bar.slider, "bar_" + name);
            const auto cx = bar.centreX();
            const auto vx = bar.valueX();
            const auto midY = 0.5f * (float) size.height;
            const auto troughLeft = bar.slider.getPositionOfValue (-1.0);
            const auto troughRight = bar.slider.getPositionOfValue (1.0);
            // x positions within 2 px of the centre mark or 3 px of the value mark are skipped,
            // because the marks cover the bar there.
            const auto clearOfMarks = [&] (float x) { return std::abs (x - cx) > 2.0f && std::abs (x - vx) > 3.0f; };

            for (int i = 1; i < 20; ++i)
            {
                // Nineteen evenly spaced x positions; on a 200 px bar that is every 10 px.
                const auto x = (float) size.width * (float) i / 20.0f;

                // The trough's rounded ends are not sampled.
                if (! clearOfMarks (x) || x < troughLeft + 3.0f || x > troughRight - 3.0f)
                    continue;

                // Strictly between the centre and the value the fill is expected drawn over the
                // track; elsewhere only the trough shows.
                const auto filled = x > juce::jmin (cx, vx) && x < juce::jmax (cx, vx);
                const auto expected = filled ? Colours::track.overlaidWith (Bar::fill) : Colours::track;
                EXPECT_TRUE (looksLike (pixelAt (image, { x, midY }), expected, 8)) << "x " << x;

                // Above and below the bar only the marks are drawn.
                EXPECT_TRUE (isTransparent (pixelAt (image, { x, bar.barTop() - 1.0f })));
                EXPECT_TRUE (isTransparent (pixelAt (image, { x, bar.barBottom() + 1.0f })));
            }
        }
    }
}

TEST (BipolarBar, CentreAndValueMarksReachPastTheBar)
{
    const float values[] = { -1.0f, -0.6f, 0.0f, 0.45f, 1.0f };

    for (auto value : values)
    {
        SCOPED_TRACE (juce::String (value).toStdString());
        Bar bar (200, 30, value);
        const auto image = snapshot (bar.slider, "bar_marks_" + juce::String (value));
        const auto cx = bar.centreX();
        const auto vx = bar.valueX();

        // Checks just outside the bar and at the middle row (15 on a 30 px slider). With barTop at
        // 9, y 6.5 must show the marks and y 5.5 must be empty.
        for (auto y : { bar.barTop() - 2.5f, 15.0f, bar.barBottom() + 2.5f })
        {
            EXPECT_TRUE (looksLike (pixelAt (image, { vx, y }), juce::Colours::white)) << "value mark, y " << y;

            // At zero the white value mark sits over the centre mark.
            if (std::abs (vx - cx) > 2.0f)
            {
                EXPECT_TRUE (looksLike (pixelAt (image, { cx, y }), Colours::dim)) << "centre mark, y " << y;
            }
        }

        // Both marks stop 3 px beyond the bar.
        for (auto x : { cx, vx })
        {
            EXPECT_TRUE (isTransparent (pixelAt (image, { x, bar.barTop() - 3.5f })));
            EXPECT_TRUE (isTransparent (pixelAt (image, { x, bar.barBottom() + 3.5f })));
        }
    }
}

//============================================================================== degenerate sizes
TEST (DegenerateSizes, TinyAndEmptySlidersPaintWithoutCrashing)
{
    // Sizes range from empty, through ones too small to hold the arc or the ring, to a tall thin
    // one.
    const struct { int width, height; } sizes[] = { { 0, 0 }, { 1, 1 }, { 5, 5 }, { 12, 12 }, { 13, 7 }, { 3, 40 } };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE ((juce::String (size.width) + "x" + juce::String (size.height)).toStdString());
        // All paints go onto one 64x64 canvas. There are no pixel checks: finishing without a
        // crash or an assertion is the test.
        juce::Image canvas (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (canvas);

        for (auto value : { 0.0, 0.5, 1.0 })
        {
            Knob knob (size.width, size.height, value);
            // The ring is switched on so its drawing path runs at these sizes as well.
            knob.setModulation (true, 0.75);
            knob.slider.paintEntireComponent (g, false);

            // Maps 0, 0.5 and 1 to -1, 0 and 1, covering both ends and the centre of the bar's
            // range.
            Bar bar (size.width, size.height, value * 2.0 - 1.0);
            bar.slider.paintEntireComponent (g, false);
        }
    }
}

TEST (DegenerateSizes, DrawCallsWithEmptyOrNegativeAreasAreHarmless)
{
    juce::Image canvas (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (canvas);
    MirravaneLookAndFeel knobLook;
    BipolarBarLookAndFeel barLook;
    juce::Slider slider;
    slider.getProperties().set ("modActive", true);
    // An active ring with a NaN norm, so the ring path also runs on these empty areas.
    slider.getProperties().set ("modNorm", kNaN);

    // An empty area, one with negative width and height, one with zero width, and one with zero
    // height.
    const juce::Rectangle<int> areas[] = { { 0, 0, 0, 0 }, { 4, 4, -10, -10 }, { 2, 2, 0, 12 }, { 8, 8, 12, 0 } };

    // Reaching the end without a crash or a sanitiser report is the test.
    for (const auto& r : areas)
    {
        knobLook.drawRotarySlider (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 0.5f,
                                   kStartAngle, kEndAngle, slider);
        // The slider position is the area's left edge, and the minimum and maximum positions are
        // zero.
        barLook.drawLinearSlider (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), (float) r.getX(),
                                  0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    }
}
