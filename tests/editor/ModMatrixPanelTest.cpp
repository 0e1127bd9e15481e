/*
 * Checks that ModMatrixPanel keeps its two LFO rows and four route rows in step with the
 * processor's parameters in both directions, lays them out to fixed pixel rules, and paints six
 * meters from its liveValues array. timerCallback fills liveValues from the processor's atomics,
 * and only while the panel is showing. The helpers support this: publish writes those atomics,
 * render takes a snapshot for pixel checks, InvalidationRecorder is installed as the cached image
 * to capture repaint requests, and dispatchUntil pumps the message loop. Each test builds its own
 * processor and panel, so no state carries between tests.
 */
#include <gtest/gtest.h>

#include "processor/TestHelpers.h"
#include "editor/Colours.h"
#include "editor/ModMatrixPanel.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// Records what a component asks to have repainted, without changing how it repaints.
struct InvalidationRecorder : juce::CachedComponentImage
{
    // Painting is a no-op because only the invalidation calls matter here; pixel checks go through
    // createComponentSnapshot instead.
    void paint (juce::Graphics&) override {}
    // A whole-component request sets a flag rather than adding an area, so a full repaint can be
    // told apart from meter-sized ones.
    bool invalidateAll() override { wholeComponent = true; return true; }
    // Areas are appended in call order, which lets the timer test compare the list directly with
    // the meter areas.
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    // Tests call this after installing the recorder and before each tick, so only that tick's
    // requests remain.
    void clear() { areas.clear(); wholeComponent = false; }

    std::vector<juce::Rectangle<int>> areas;
    bool wholeComponent = false;
};

// Each of the four channels, alpha included, may differ by up to the tolerance; for example, red
// 100 against 102 passes at the default 3, while 100 against 104 fails.
bool sameColour (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
        && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

// Meters 0 and 1 are the LFO meters and use accent; meters 2 to 5 are the four route meters and
// use accent2.
juce::Colour barColourOf (int meter) { return meter < 2 ? Colours::accent : Colours::accent2; }

juce::Image render (ModMatrixPanel& panel)
{
    // Snapshots are taken at scale 1, so image pixels map one to one onto panel coordinates;
    // pixels the panel leaves unpainted keep alpha 0, which the trough and snapshot checks rely
    // on.
    return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
}

// Runs the message loop until the condition holds; gives up after many rounds so a broken
// component fails the test instead of hanging it.
template <typename Condition>
bool dispatchUntil (Condition condition)
{
    // There are at most 1000 rounds of 5 ms each, about five seconds. The condition is checked
    // once more after the loop so that a success on the last round still counts.
    for (int round = 0; round < 1000 && ! condition(); ++round)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

juce::MouseEvent mouseEventOn (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods, int clicks)
{
    // The event time and the mouse-down time share one timestamp, and the press position equals
    // the event position.
    const auto now = juce::Time::getCurrentTime();
    // The target serves as both event component and originator, and the final false marks the
    // event as not dragged, so it can be fed straight to the slider's handlers.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, clicks, false };
}

juce::Label* textBoxOf (juce::Slider& slider)
{
    // The slider's value box is a Label child. The first one found is returned, or nullptr when
    // there is none.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// Writes the atomics that timerCallback reads, so tests can set live values without running an
// audio block. The LFO values go to their source slots and the route amounts go in route order.
void publish (MirravaneProcessor& processor, float lfo1, float lfo2, std::array<float, 4> routes)
{
    processor.modSourceValue[ModMatrix::lfo1].store (lfo1);
    processor.modSourceValue[ModMatrix::lfo2].store (lfo2);
    for (int r = 0; r < 4; ++r)
        processor.modRouteAmount[r].store (routes[static_cast<size_t> (r)]);
}

std::vector<juce::Rectangle<int>> meterAreas (const ModMatrixPanel& panel)
{
    std::vector<juce::Rectangle<int>> areas;
    // The areas come back in meter order, 0 to 5, so comparing vectors later checks the order as
    // well as the contents.
    for (int meter = 0; meter < ModMatrixPanel::numMeters; ++meter)
        areas.push_back (panel.getMeterArea (meter));
    return areas;
}

void expectBoundsOf (const juce::Component& c, juce::Rectangle<int> expected, const char* what)
{
    // On failure, the message shows the label and the actual bounds.
    EXPECT_EQ (c.getBounds(), expected) << what << " is " << c.getBounds().toString();
}
} // namespace

TEST (ModMatrixPanel, ControlsFollowTheirParameters)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);

    // Checks the fixed captions and tooltip that the panel sets up.
    EXPECT_EQ (panel.lfoRows[0].label.getText(), "LFO 1");
    EXPECT_EQ (panel.lfoRows[1].label.getText(), "LFO 2");
    EXPECT_EQ (panel.lfoRows[1].rateSlider.getTooltip(), "LFO 2 rate");
    EXPECT_EQ (panel.routesHeader.getText(), "ROUTES   source  >  target  >  depth");

    for (auto& row : panel.slotRows)
    {
        // Both boxes must hold one item per source and per target, and the target names must
        // appear in ModMatrix order.
        ASSERT_EQ (row.sourceBox.getNumItems(), ModMatrix::numSources);
        ASSERT_EQ (row.targetBox.getNumItems(), ModMatrix::numTargets);
        for (int i = 0; i < ModMatrix::numTargets; ++i)
            EXPECT_EQ (row.targetBox.getItemText (i), ModMatrix::targetNames[i]);
        // Every depth slider draws through the panel's own barLook rather than the default look
        // and feel.
        EXPECT_EQ (&row.depthSlider.getLookAndFeel(), &panel.barLook);
    }

    // Host to control.
    test::set (processor, ParamID::modTarget[2], 14.0f);
    // A host-side parameter change shows up in the box at once, without pumping the message loop.
    EXPECT_EQ (panel.slotRows[2].targetBox.getText(), "Duck Release");
    test::set (processor, ParamID::modSource[3], 4.0f);
    EXPECT_EQ (panel.slotRows[3].sourceBox.getText(), "Sidechain Env");
    test::set (processor, ParamID::modDepth[1], -42.5f);
    // The depth slider mirrors the plain parameter value, here a negative percentage.
    EXPECT_NEAR (panel.slotRows[1].depthSlider.getValue(), -42.5, 1.0e-4);

    // Control to host.
    panel.lfoRows[1].shapeBox.setSelectedItemIndex (4, juce::sendNotificationSync);
    // A synchronous selection writes the parameter before returning; item index 4 is stored as the
    // plain value 4.
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::lfo2Shape), 4.0f);
    EXPECT_EQ (panel.lfoRows[1].shapeBox.getText(), "S&H");

    auto* rateText = textBoxOf (panel.lfoRows[0].rateSlider);
    ASSERT_NE (rateText, nullptr);
    // Rates show three decimals with "Hz", and depths show one decimal with "%".
    EXPECT_EQ (rateText->getText(), "1.000 Hz");
    EXPECT_EQ (textBoxOf (panel.slotRows[1].depthSlider)->getText(), "-42.5 %");
}

TEST (ModMatrixPanel, LayoutOf600x300UsesRowsOf31AndColumnsOf113)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);

    // Inner area 568 x 284 from (16, 8); rows of min (284 / 9, 34) = 31.
    const auto& lfo1 = panel.lfoRows[0];
    // The label takes the first 56 px of the inner area and the full 31 px row height.
    expectBoundsOf (lfo1.label, { 16, 8, 56, 31 }, "LFO 1 label");
    // Boxes are inset 3 px top and bottom, so they are 31 − 6 = 25 high; the shape box spans 72 to
    // 182, followed by a 6 px gap.
    expectBoundsOf (lfo1.shapeBox, { 72, 11, 110, 25 }, "LFO 1 shape");
    expectBoundsOf (lfo1.rateSlider, { 188, 11, 198, 25 }, "LFO 1 rate"); // half of 396
    // The meter begins at 188 + 198 + 6 = 392 and runs to the inner right edge at 584, giving a
    // width of 192.
    EXPECT_EQ (lfo1.meterArea, juce::Rectangle<int> (392, 8, 192, 31));

    const auto& lfo2 = panel.lfoRows[1];
    // The second LFO row starts at 8 + 31 + 6 = 45, one row plus a 6 px gap below the first.
    expectBoundsOf (lfo2.label, { 16, 45, 56, 31 }, "LFO 2 label");
    EXPECT_EQ (lfo2.meterArea, juce::Rectangle<int> (392, 45, 192, 31));

    // The header sits 12 px below the second LFO row, at 45 + 31 + 12 = 88, and is 20 px tall.
    expectBoundsOf (panel.routesHeader, { 16, 88, 568, 20 }, "routes header");

    // The first route starts at the header's bottom edge (108) plus 2. Each following route is 37
    // px lower: a 31 px row plus a 6 px gap.
    const int routeTops[] { 110, 147, 184, 221 };
    for (size_t r = 0; r < 4; ++r)
    {
        SCOPED_TRACE ("route " + std::to_string (r + 1));
        const auto& slot = panel.slotRows[r];
        const auto y = routeTops[r];
        expectBoundsOf (slot.sourceBox, { 16, y + 3, 113, 25 }, "source");
        // The target box follows the 113 px source column after a 6 px gap: 16 + 113 + 6 = 135.
        expectBoundsOf (slot.targetBox, { 135, y + 3, 113, 25 }, "target");
        // 330 px remain: the meter takes max (330 / 4, 60) = 82 at the right edge.
        EXPECT_EQ (slot.meterArea, juce::Rectangle<int> (502, y, 82, 31));
        // Depth fills the space between the target column and the meter less a 6 px gap: 330 − 82
        // − 6 = 242.
        expectBoundsOf (slot.depthSlider, { 254, y + 3, 242, 25 }, "depth");
    }
}

TEST (ModMatrixPanel, ShortPanelsUseRowsOf26)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);

    // Height 249 is the tallest with fixed rows: 233 / 9 would give 25.
    panel.setSize (400, 249);
    // The inner area runs from 16 to 384, so the 70 px meter starts at 314.
    EXPECT_EQ (panel.lfoRows[0].meterArea, juce::Rectangle<int> (314, 8, 70, 26)); // rate 120 wide as 196 <= 241
    EXPECT_EQ (panel.lfoRows[1].meterArea, juce::Rectangle<int> (314, 40, 70, 26));
    // The header is at 8 + 26 + 6 + 26 + 12 = 78.
    expectBoundsOf (panel.routesHeader, { 16, 78, 368, 20 }, "routes header");

    // Route rows step by 26 + 6 = 32, starting at header bottom 98 plus 2.
    const int routeTops[] { 100, 132, 164, 196 };
    for (size_t r = 0; r < 4; ++r)
    {
        const auto y = routeTops[r];
        const auto& slot = panel.slotRows[r];
        expectBoundsOf (slot.sourceBox, { 16, y + 3, 96, 20 }, "source");   // narrow: 96 px columns
        expectBoundsOf (slot.targetBox, { 118, y + 3, 96, 20 }, "target");
        // The space left of 368 − 96 − 6 − 96 − 6 = 164 gives 164 / 4 = 41, which is raised to the
        // 60 px minimum; 384 − 60 = 324.
        EXPECT_EQ (slot.meterArea, juce::Rectangle<int> (324, y, 60, 26)); // at least 60 px
        // Depth takes 164 − 60 − 6 = 98 px.
        expectBoundsOf (slot.depthSlider, { 220, y + 3, 98, 20 }, "depth");
    }

    // One pixel taller switches to rows of 234 / 9 = 26 as well.
    panel.setSize (400, 250);
    // At 250 px, the division itself gives 26, so the row height does not change at the boundary.
    EXPECT_EQ (panel.lfoRows[0].meterArea.getHeight(), 26);

    // Lower still: the rows keep 26 px while there is room, the last route gets what is left.
    panel.setSize (400, 200);
    // The inner bottom is at 200 − 8 = 192. Route 3 ends at 190, which leaves no room for route 4,
    // so it ends up zero high.
    EXPECT_EQ (panel.slotRows[2].meterArea, juce::Rectangle<int> (324, 164, 60, 26));
    EXPECT_EQ (panel.slotRows[3].meterArea.getHeight(), 0);
    EXPECT_EQ (panel.slotRows[3].depthSlider.getHeight(), 0);
}

TEST (ModMatrixPanel, TinyPanelsHaveNoNegativeSizes)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    // The values include negatives and 2.0, so painting in squeezed meters also goes through the
    // out-of-range path.
    panel.liveValues = { 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, 0.0f };

    // The sizes cover empty, tiny, very flat and very narrow panels.
    const juce::Point<int> sizes[] { { 0, 0 }, { 1, 1 }, { 10, 10 }, { 40, 30 }, { 90, 60 }, { 120, 17 }, { 700, 20 }, { 20, 700 } };

    for (auto size : sizes)
    {
        SCOPED_TRACE (size.toString().toStdString());
        panel.setSize (size.x, size.y);

        for (auto* child : panel.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
            EXPECT_GE (child->getX(), 0);
            EXPECT_GE (child->getY(), 0);
        }

        for (auto area : meterAreas (panel))
        {
            EXPECT_GE (area.getWidth(), 0);
            EXPECT_GE (area.getHeight(), 0);
            EXPECT_GE (area.getX(), 0);
            EXPECT_GE (area.getY(), 0);
        }

        // Zero-sized panels are only laid out, not rendered, because a snapshot of an empty area
        // has no pixels to draw into.
        if (size.x > 0 && size.y > 0)
            render (panel); // painting squeezed meters must not trip anything
    }
}

TEST (ModMatrixPanel, MeterFillFollowsTheLiveValue)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);

    // The values cover both extremes, zero, and partial fills in each direction.
    const float values[] { 1.0f, -1.0f, 0.0f, 0.5f, -0.25f };
    const float samples[] { 0.04f, 0.15f, 0.3f, 0.45f, 0.55f, 0.62f, 0.7f, 0.85f, 0.96f };

    for (auto value : values)
    {
        panel.liveValues.fill (value);
        const auto image = render (panel);

        for (int meter = 0; meter < ModMatrixPanel::numMeters; ++meter)
        {
            SCOPED_TRACE ("value " + std::to_string (value) + ", meter " + std::to_string (meter));
            const auto area = panel.getMeterArea (meter);
            const auto y = area.getCentreY();
            const auto width = static_cast<float> (area.getWidth());
            const auto m = static_cast<float> (area.getX()) + width * 0.5f;
            // m is the meter's centre x, and e is where the bar ends, half the width times the
            // value away from m. For example, width 192 at x 392 with value 0.5 gives m 488 and e
            // 536.
            const auto e = m + value * width * 0.5f;

            for (auto fraction : samples)
            {
                // Sample columns come from fractions of the width. With fraction 0.62 in that
                // example, x is 392 + 119 = 511, whose centre 511.5 lies inside the bar, so it
                // must show the bar colour.
                const auto x = area.getX() + static_cast<int> (fraction * width);
                const auto centre = static_cast<float> (x) + 0.5f;
                const auto pixel = image.getPixelAt (x, y);

                // Columns within 1 px of either bar edge go unchecked to allow for antialiasing.
                // With value 0, m equals e, so only the track test below applies.
                if (centre > juce::jmin (m, e) + 1.0f && centre < juce::jmax (m, e) - 1.0f)
                {
                    EXPECT_TRUE (sameColour (pixel, barColourOf (meter))) << "x " << x << ": " << pixel.toString();
                }
                else if (centre < juce::jmin (m, e) - 1.0f || centre > juce::jmax (m, e) + 1.0f)
                {
                    // Columns clearly outside the bar must show the bare track, for example x 449
                    // for value 0.5.
                    EXPECT_TRUE (sameColour (pixel, Colours::track)) << "x " << x << ": " << pixel.toString();
                }
            }

            // The centre mark is always drawn, over the bar or the bare trough.
            const auto markPixel = image.getPixelAt (static_cast<int> (m), y);
            // For every value, including ±1 where the bar covers the centre, the mark pixel must
            // differ by more than 8 in some channel from both the track and the bar colour.
            EXPECT_FALSE (sameColour (markPixel, Colours::track, 8));
            EXPECT_FALSE (sameColour (markPixel, barColourOf (meter), 8));

            // The trough leaves 6 px above and below; the panel paints nothing else there.
            EXPECT_EQ (image.getPixelAt (area.getX() + area.getWidth() / 4, area.getY() + 2).getAlpha(), 0);
            // These rows, 2 px below the top and 3 px above the bottom, lie in the 6 px bands
            // outside the trough; alpha 0 there means nothing was painted.
            EXPECT_EQ (image.getPixelAt (area.getX() + area.getWidth() / 4, area.getBottom() - 3).getAlpha(), 0);
        }
    }
}

TEST (ModMatrixPanel, ZeroShowsOnlyTheCentreMark)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);
    panel.liveValues.fill (0.0f);
    const auto image = render (panel);

    for (int meter = 0; meter < ModMatrixPanel::numMeters; ++meter)
    {
        const auto area = panel.getMeterArea (meter);
        // In integer maths the centre is x + width / 2; for example, x 392 and width 192 give 488.
        const auto m = area.getX() + area.getWidth() / 2;

        // The 3 px at each end of the meter are left out of the check.
        for (int x = area.getX() + 3; x < area.getRight() - 3; ++x)
        {
            const auto pixel = image.getPixelAt (x, area.getCentreY());
            // Exactly two columns, m − 1 and m, must show track mixed halfway with dim; every
            // other column must be plain track.
            if (x == m - 1 || x == m)
            {
                EXPECT_TRUE (sameColour (pixel, Colours::track.interpolatedWith (Colours::dim, 0.5f)))
                    << "meter " << meter << " x " << x << ": " << pixel.toString();
            }
            else
            {
                EXPECT_TRUE (sameColour (pixel, Colours::track)) << "meter " << meter << " x " << x << ": " << pixel.toString();
            }
        }
    }
}

TEST (ModMatrixPanel, ValuesBeyondUnityAreDrawnAsUnity)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);

    // The cases include a large finite value and negative infinity, not just values slightly past
    // 1.
    const std::pair<float, float> cases[] { { 1.7f, 1.0f }, { -3.0f, -1.0f }, { 1.0e9f, 1.0f }, { -INFINITY, -1.0f } };

    for (auto [beyond, unity] : cases)
    {
        SCOPED_TRACE (std::to_string (beyond));
        panel.liveValues.fill (beyond);
        const auto drawn = render (panel);
        panel.liveValues.fill (unity);
        const auto expected = render (panel);

        // The comparison is exact, with no tolerance: a value beyond unity must give the very same
        // pixels as ±1.
        int differing = 0;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                if (drawn.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0);
    }
}

TEST (ModMatrixPanel, OffRouteShowsAnEmptyMeterAfterABlock)
{
    MirravaneProcessor processor;
    // prepareToPlay must run before processBlock so that the block can produce modulation values.
    processor.prepareToPlay (44100.0, 512);

    test::set (processor, ParamID::lfo1Shape, 3.0f); // square: +1 for the first half cycle
    test::set (processor, ParamID::modSource[0], 0.0f); // "Off", however deep
    test::set (processor, ParamID::modDepth[0], 100.0f);
    test::set (processor, ParamID::modSource[1], 1.0f); // "LFO 1", to show the block did run
    test::set (processor, ParamID::modDepth[1], 100.0f);

    // The buffer gets as many channels as the larger of the input and output counts, so every
    // channel processBlock touches exists.
    juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // A single block is enough to publish the LFO and route values that the panel reads.
    processor.processBlock (buffer, midi);

    ModMatrixPanel panel (processor);
    panel.setBounds (0, 0, 600, 300);
    // The panel must be on the desktop and showing, because timerCallback skips reading while
    // hidden.
    panel.addToDesktop (0);
    panel.setVisible (true);
    ASSERT_TRUE (panel.isShowing());

    panel.timerCallback();
    // LFO 1 reads +1 in its square wave's first half, and route 2 (meter 3) carries that full
    // value at depth 100.
    EXPECT_FLOAT_EQ (panel.liveValues[0], 1.0f);
    EXPECT_FLOAT_EQ (panel.liveValues[3], 1.0f);
    // Route 1 stays exactly 0 even at full depth, because its source is Off.
    EXPECT_TRUE (juce::exactlyEqual (panel.liveValues[2], 0.0f));

    const auto image = render (panel);
    const auto off = panel.getMeterArea (2);
    int barPixels = 0;
    // Scanning the whole meter with the loose tolerance of 40 catches even faint or antialiased
    // bar pixels.
    for (int y = off.getY(); y < off.getBottom(); ++y)
        for (int x = off.getX(); x < off.getRight(); ++x)
            if (sameColour (image.getPixelAt (x, y), Colours::accent2, 40))
                ++barPixels;
    EXPECT_EQ (barPixels, 0);

    const auto live = panel.getMeterArea (3);
    // Three quarters of the way across lies right of the centre, inside a +1 bar that fills to the
    // right end.
    EXPECT_TRUE (sameColour (image.getPixelAt (live.getX() + live.getWidth() * 3 / 4, live.getCentreY()), Colours::accent2));
}

TEST (ModMatrixPanel, HiddenPanelNeitherReadsNorRepaints)
{
    // These are three different ways for the panel not to be showing: hidden itself, in a hidden
    // window, or never on the desktop.
    enum class Setting { panelHidden, windowHidden, neverOnScreen };

    for (auto setting : { Setting::panelHidden, Setting::windowHidden, Setting::neverOnScreen })
    {
        SCOPED_TRACE (static_cast<int> (setting));
        MirravaneProcessor processor;
        juce::Component window;
        ModMatrixPanel panel (processor);
        window.setBounds (0, 0, 600, 300);
        panel.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (panel);

        if (setting != Setting::neverOnScreen)
        {
            window.addToDesktop (0);
            window.setVisible (setting != Setting::windowHidden);
        }

        if (setting == Setting::panelHidden)
            panel.setVisible (false);

        auto* recorder = new InvalidationRecorder();
        // The panel takes ownership of the recorder, so the test never deletes it.
        panel.setCachedComponentImage (recorder);
        recorder->clear(); // installing it asks for a full repaint
        ASSERT_FALSE (panel.isShowing());

        publish (processor, 0.75f, -0.5f, { 0.1f, 0.2f, 0.3f, 0.4f });
        // A tick while not showing must leave the new panel's liveValues at their starting zeros
        // and request no repaint of any kind.
        panel.timerCallback();

        for (auto value : panel.liveValues)
            EXPECT_TRUE (juce::exactlyEqual (value, 0.0f));
        EXPECT_TRUE (recorder->areas.empty());
        EXPECT_FALSE (recorder->wholeComponent);

        // Once shown it picks the values up at the next tick.
        window.addToDesktop (0);
        // Adding the window to the desktop again covers the neverOnScreen case; the next two lines
        // undo the other two ways of hiding.
        window.setVisible (true);
        panel.setVisible (true);
        ASSERT_TRUE (panel.isShowing());
        panel.timerCallback();
        EXPECT_FLOAT_EQ (panel.liveValues[0], 0.75f);
        // Published route amounts land in liveValues 2 to 5 in route order, so route 4's 0.4
        // appears at index 5.
        EXPECT_FLOAT_EQ (panel.liveValues[5], 0.4f);
    }
}

TEST (ModMatrixPanel, TimerRepaintsOnlyTheSixMeters)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setBounds (0, 0, 600, 300);
    panel.addToDesktop (0);
    panel.setVisible (true);
    ASSERT_TRUE (panel.isShowing());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // let the window settle

    auto* recorder = new InvalidationRecorder();
    panel.setCachedComponentImage (recorder);
    recorder->clear(); // installing it asks for a full repaint

    // The panel's own timer picks up what the audio thread publishes.
    publish (processor, 0.5f, -0.25f, { 0.125f, -0.375f, 0.625f, -0.875f });
    // This waits for the panel's own timer rather than calling timerCallback, keyed on the last
    // value it fills.
    ASSERT_TRUE (dispatchUntil ([&] { return juce::exactlyEqual (panel.liveValues[5], -0.875f); }));
    EXPECT_FLOAT_EQ (panel.liveValues[0], 0.5f);
    EXPECT_FLOAT_EQ (panel.liveValues[1], -0.25f);
    EXPECT_FLOAT_EQ (panel.liveValues[2], 0.125f);
    EXPECT_FLOAT_EQ (panel.liveValues[3], -0.375f);
    EXPECT_FLOAT_EQ (panel.liveValues[4], 0.625f);

    const auto meters = meterAreas (panel);
    EXPECT_FALSE (recorder->wholeComponent);
    ASSERT_FALSE (recorder->areas.empty());
    for (auto area : recorder->areas)
        EXPECT_NE (std::find (meters.begin(), meters.end(), area), meters.end()) << area.toString();

    // A tick with nothing moved repaints nothing; one with a moved route repaints that meter alone.
    recorder->clear();
    // The values are unchanged since the last tick, so the panel must not request any repaint; it
    // compares new values with the ones it already holds.
    panel.timerCallback();
    EXPECT_TRUE (recorder->areas.empty());
    EXPECT_FALSE (recorder->wholeComponent);

    // Only route 4 changes, from −0.875 to 0.5, so exactly one area, meter 5, must be invalidated.
    publish (processor, 0.5f, -0.25f, { 0.125f, -0.375f, 0.625f, 0.5f });
    recorder->clear();
    panel.timerCallback();
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_EQ (recorder->areas.front(), meters[5]);
    EXPECT_FALSE (recorder->wholeComponent);

    // All six move: all six meters, nothing else.
    publish (processor, -0.5f, 0.25f, { -0.125f, 0.375f, -0.625f, -0.5f });
    recorder->clear();
    panel.timerCallback();
    // Vector equality also requires the requests to arrive in meter order, 0 to 5.
    EXPECT_EQ (recorder->areas, meters);
    EXPECT_FALSE (recorder->wholeComponent);
}

TEST (ModMatrixPanel, DoubleClickReturnsDepthToZero)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    for (size_t r = 0; r < 4; ++r)
    {
        SCOPED_TRACE ("route " + std::to_string (r + 1));
        auto& slider = panel.slotRows[r].depthSlider;
        // The click point is 4 px in from the right end and halfway down, far from zero on the
        // depth range.
        const auto nearRightEnd = juce::Point<float> (static_cast<float> (slider.getWidth() - 4), static_cast<float> (slider.getHeight()) * 0.5f);

        // A real double-click: the first press jumps to the click, the second click resets.
        test::set (processor, ParamID::modDepth[r], -60.0f);
        // The first single click moves the depth from −60 to near the top, which shows that the
        // click reached the slider before the reset.
        slider.mouseDown (mouseEventOn (slider, nearRightEnd, left, 1));
        slider.mouseUp (mouseEventOn (slider, nearRightEnd, {}, 1));
        EXPECT_GT (test::plain (processor, ParamID::modDepth[r]), 50.0f);
        // The second press carries a click count of 2 and is followed by mouseDoubleClick,
        // matching the order of real double-click events.
        slider.mouseDown (mouseEventOn (slider, nearRightEnd, left, 2));
        slider.mouseDoubleClick (mouseEventOn (slider, nearRightEnd, left, 2));
        slider.mouseUp (mouseEventOn (slider, nearRightEnd, {}, 2));
        EXPECT_TRUE (juce::exactlyEqual (test::plain (processor, ParamID::modDepth[r]), 0.0f));

        // Alt-click does the same.
        test::set (processor, ParamID::modDepth[r], 35.0f);
        // The press holds the left button plus Alt, and the release reports only Alt; the depth
        // must then be exactly 0, starting from 35.
        slider.mouseDown (mouseEventOn (slider, nearRightEnd, left.withFlags (juce::ModifierKeys::altModifier), 1));
        slider.mouseUp (mouseEventOn (slider, nearRightEnd, juce::ModifierKeys (juce::ModifierKeys::altModifier), 1));
        EXPECT_TRUE (juce::exactlyEqual (test::plain (processor, ParamID::modDepth[r]), 0.0f));
    }
}

TEST (ModMatrixPanel, TypedTextKeepsParametersValid)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);

    struct Target { juce::Slider& slider; const char* id; };
    const Target targets[] {
        { panel.lfoRows[0].rateSlider, ParamID::lfo1Rate }, { panel.lfoRows[1].rateSlider, ParamID::lfo2Rate },
        { panel.slotRows[0].depthSlider, ParamID::modDepth[0] }, { panel.slotRows[3].depthSlider, ParamID::modDepth[3] },
    };
    // The inputs cover non-numbers, values past either end of the range, infinity, negative NaN,
    // and empty text.
    const char* texts[] { "nan", "abc", "500", "-500", "inf", "-nan", "" };

    for (const auto& target : targets)
    {
        auto* parameter = processor.apvts.getParameter (target.id);
        const auto range = parameter->getNormalisableRange();
        auto* label = textBoxOf (target.slider);
        ASSERT_NE (label, nullptr);

        for (auto* text : texts)
        {
            SCOPED_TRACE (juce::String (target.id) + " <- \"" + text + "\"");
            // Each attempt opens the value box's editor, types the text and commits it with
            // Return, as a user would.
            label->showEditor();
            auto* editor = label->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            editor->setText (text);
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            // The label may finish editing after Return has been handled, so the test pumps the
            // loop until editing has ended.
            ASSERT_TRUE (dispatchUntil ([&] { return ! label->isBeingEdited(); }));

            const auto value = test::plain (processor, target.id);
            // The result must stay a finite value inside the parameter's range, and neither the
            // slider nor the label may show "nan" or "inf".
            EXPECT_TRUE (std::isfinite (value));
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);
            EXPECT_TRUE (std::isfinite (target.slider.getValue()));
            EXPECT_FALSE (label->getText().containsIgnoreCase ("nan"));
            EXPECT_FALSE (label->getText().containsIgnoreCase ("inf"));

            if (juce::String (text) == "500")
            {
                // "500" is expected to land exactly on the top of each tested range.
                EXPECT_FLOAT_EQ (value, range.end);
            }
        }
    }
}

TEST (ModMatrixPanel, Snapshot)
{
    MirravaneProcessor processor;
    // The parameters are set before the panel is built, so its boxes and sliders start from these
    // values.
    test::set (processor, ParamID::modSource[0], 1.0f);
    test::set (processor, ParamID::modDepth[0], 60.0f);
    test::set (processor, ParamID::modSource[1], 3.0f);
    test::set (processor, ParamID::modTarget[1], 2.0f);
    test::set (processor, ParamID::modDepth[1], -45.0f);

    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);
    // Fixed live values make the image the same on every run.
    panel.liveValues = { 0.8f, -0.4f, 0.48f, -0.3f, 0.0f, 0.0f };

    juce::Image image (juce::Image::ARGB, 600, 300, true);
    {
        juce::Graphics g (image);
        // The panel's snapshot is transparent wherever it paints nothing, so it is drawn over the
        // window background to give a complete picture.
        g.fillAll (Colours::bg);
        g.drawImageAt (render (panel), 0, 0);
    }
    // Meter 0 is 192 px wide. At 0.8, the bar runs from 96 to 96 + 0.8 × 96 = 172.8 px across it,
    // so the pixel at +150 must show accent.
    EXPECT_TRUE (sameColour (image.getPixelAt (panel.getMeterArea (0).getX() + 150, panel.getMeterArea (0).getCentreY()), Colours::accent));

    const auto dir = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {});
    // The PNG is written only when the environment variable names a directory; otherwise only the
    // pixel check above runs.
    if (dir.isNotEmpty())
    {
        juce::File (dir).createDirectory();
        auto file = juce::File (dir).getChildFile ("ModMatrixPanel.png");
        // The old file is deleted first, because FileOutputStream appends to a file that already
        // exists.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

// The depth value boxes belong to the window's palette: no framework outline, the track colour
// behind the text, the text colour for the digits, in pixels as well as in the colour scheme.
TEST (ModMatrixPanel, DepthBoxesUseTheWindowPalette)
{
    MirravaneProcessor processor;
    ModMatrixPanel panel (processor);
    panel.setSize (600, 300);

    for (auto& row : panel.slotRows)
    {
        juce::Label* box = nullptr;
        // This loop keeps the last Label child found, whereas textBoxOf stops at the first.
        for (auto* child : row.depthSlider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), Colours::track);
        EXPECT_EQ (box->findColour (juce::Label::textColourId), Colours::text);

        // No bright edge: the box's corner pixel is the track colour, not a light outline.
        const auto image = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
        // The left edge at mid-height must stay dark, below 0.3 brightness, where a light outline
        // would show.
        EXPECT_LT (image.getPixelAt (0, box->getHeight() / 2).getBrightness(), 0.3f);
    }
}
