/*
 * Drives TailDragComponent, a strip of a capture button, a length combo box and a drag tile,
 * against a real TailCapture and the message loop. A click starts a render of the selected length;
 * the strip polls the capture on the message thread, shows rendering, ready or the failure text on
 * the tile, and hands the tile the resulting file. A second fixture tests the DragHandle tile
 * alone with a short WAV it writes: when it is enabled, its context menu, the drag threshold, one
 * drag per gesture and its painting. Mouse events are built by hand, so no window has to be on
 * screen.
 */
#include <gtest/gtest.h>

#include "UniqueFolder.h"
#include "editor/Colours.h"
#include "export/TailDragComponent.h"

#include <functional>
#include <vector>

namespace
{
// Runs the message loop until the condition holds; the bound only stops a hang.
bool dispatchUntil (const std::function<bool()>& condition, int maxMs = 20000)
{
    // Each step runs the message loop for 10 ms, so the default bound gives up after about 20 s;
    // the final check reports whether the condition was met.
    for (int waited = 0; waited < maxMs && ! condition(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return condition();
}

void pushNoise (TailCapture& capture, double rate, double seconds)
{
    // A fixed seed makes every run push the same noise.
    juce::Random random (7);
    std::vector<float> left (1024), right (1024);

    // Whole 1024-sample blocks are pushed, except the last, which is cut to what remains of
    // seconds × rate.
    for (auto done = 0LL, total = (long long) (seconds * rate); done < total; done += 1024)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = random.nextFloat() - 0.5f;
            right[i] = random.nextFloat() - 0.5f;
        }

        capture.push (left.data(), right.data(), (int) std::min (1024LL, total - done));
    }
}

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> downAt, juce::Point<float> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    // The event is at 'at', with its mouse-down position at downAt and the same time for both, and
    // it is flagged as a drag whenever the two points differ. The component is both the event and
    // the origin component.
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, downAt != at };
}

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    // Snapshots are saved only when the environment variable names a folder; otherwise this does
    // nothing.
    const auto dir = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {});

    if (dir.isEmpty())
        return;

    juce::FileOutputStream out (juce::File (dir).getChildFile (name + ".png"));

    if (out.openedOk())
    {
        // Rewinding and truncating make sure an older, larger PNG of the same name is fully
        // replaced.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

struct StripFixture : public ::testing::Test
{
    // The capture writes into the fixture's temporary folder, and the strip is sized wide enough
    // for the tile to get room.
    StripFixture()
    {
        capture.setOutputFolder (folder);
        strip.setSize (400, 48);
    }

    ~StripFixture() override { folder.deleteRecursively(); }

    void click()
    {
        // triggerClick posts the click, so a short dispatch is needed for it to reach the strip.
        strip.captureButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    bool settled()
    {
        // Settled means the worker is done and the strip has caught up by enabling its button
        // again.
        return dispatchUntil ([this] { return capture.getRequestState() != TailCapture::pending && strip.captureButton.isEnabled(); });
    }

    juce::File folder = uniqueTempFolder ("TailDrag");
    TailCapture capture;
    // Declared after capture, so the strip is built with a capture that already exists.
    TailDragComponent strip { capture };
};

struct HandleFixture : public ::testing::Test
{
    HandleFixture()
    {
        handle.setSize (240, 48);
        wav = folder.getChildFile ("take.wav");
        writeWav (wav);
    }

    ~HandleFixture() override
    {
        // Clears the tile's file before its folder is deleted.
        handle.setFile ({});
        folder.deleteRecursively();
    }

    static void writeWav (const juce::File& file)
    {
        // 4800 stereo samples at 48 kHz make a 0.1 s file for the tile to load.
        juce::AudioBuffer<float> audio (2, 4800);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // A decaying sine on the left and a steady one on the right give the paint test a
            // visible waveform.
            audio.setSample (0, i, 0.8f * std::sin ((float) i * 0.05f) * (1.0f - (float) i / 4800.0f));
            audio.setSample (1, i, 0.5f * std::sin ((float) i * 0.031f));
        }

        juce::WavAudioFormat wav;
        // The writer owns the released stream; destroying it at the end of the function finalises
        // the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0,
                                                                              2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::File folder = uniqueTempFolder ("TailDragHandle");
    juce::File wav;
    TailDragComponent::DragHandle handle;
};
} // namespace

TEST_F (StripFixture, StartsReadyWithTenSecondsSelectedAndAnEmptyTile)
{
    EXPECT_EQ (strip.captureButton.getButtonText(), "CAPTURE");
    EXPECT_EQ (strip.captureButton.getTooltip(), "Render the last N seconds of reverb tail to a WAV");
    EXPECT_TRUE (strip.captureButton.isEnabled());

    ASSERT_EQ (strip.lengthBox.getNumItems(), 4);
    const juce::StringArray items { "2 s", "5 s", "10 s", "30 s" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (strip.lengthBox.getItemText (i), items[i]);
        EXPECT_EQ (strip.lengthBox.getItemId (i), i + 1);
    }

    // Id 3 is the third item, 10 s.
    EXPECT_EQ (strip.lengthBox.getSelectedId(), 3);
    EXPECT_FALSE (strip.handle.isEnabled());
    // Nothing captured yet: the tile does not claim to be ready.
    EXPECT_EQ (strip.handle.getStatus(), "no capture yet");
    EXPECT_EQ (strip.handle.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
}

TEST (TailDragComponent, LengthItemsMapToSeconds)
{
    // Ids map 1 to 2 s, 2 to 5 s, 3 to 10 s and 4 to 30 s; the ids tried below 1 give 2 s and the
    // one above 4 gives 30 s.
    const std::pair<int, double> cases[] { { -3, 2.0 }, { 0, 2.0 }, { 1, 2.0 }, { 2, 5.0 }, { 3, 10.0 }, { 4, 30.0 }, { 9, 30.0 } };

    for (const auto& [id, seconds] : cases)
        EXPECT_DOUBLE_EQ (TailDragComponent::secondsForItem (id), seconds) << id;
}

TEST_F (StripFixture, ClickBeforeAnyPrepareDoesNothing)
{
    click();
    // Runs the loop for 250 ms with a condition that never holds, giving the strip time to poll
    // without waiting on any result.
    dispatchUntil ([] { return false; }, 250); // several polls

    EXPECT_EQ (capture.getRequestState(), TailCapture::idle);
    EXPECT_EQ (strip.handle.getStatus(), "no capture yet");
    EXPECT_TRUE (strip.captureButton.isEnabled());
}

TEST_F (StripFixture, CaptureShowsTheFileOnTheTile)
{
    capture.prepare (48000.0);
    pushNoise (capture, 48000.0, 3.0);
    strip.lengthBox.setSelectedId (1);

    click();
    // The tile shows the rendering text straight after the click, before the worker has finished.
    EXPECT_EQ (strip.handle.getStatus(), "rendering...");
    ASSERT_TRUE (dispatchUntil ([this] { return strip.handle.getStatus() == "ready"; }));

    EXPECT_EQ (capture.getRequestState(), TailCapture::succeeded);
    EXPECT_EQ (strip.handle.getFile(), capture.getResultFile());
    EXPECT_TRUE (strip.handle.isEnabled());
    EXPECT_TRUE (strip.captureButton.isEnabled());

    // An editor opened later picks the same capture up again.
    TailDragComponent reopened (capture);
    EXPECT_EQ (reopened.handle.getFile(), capture.getResultFile());
    EXPECT_TRUE (reopened.handle.isEnabled());
    EXPECT_EQ (reopened.handle.getStatus(), "ready");
}

TEST_F (StripFixture, TwoQuickClicksStartOneRender)
{
    capture.prepare (48000.0);
    pushNoise (capture, 48000.0, 31.0);
    // Id 4 selects 30 s, which the 31 s of noise fully covers.
    strip.lengthBox.setSelectedId (4);

    // Both clicks are queued before either runs, as with a fast double click.
    strip.captureButton.triggerClick();
    strip.captureButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (settled());

    EXPECT_EQ (capture.getSuccessCount(), 1);
    // Only one file was written, so the second click started nothing.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (StripFixture, FailureKeepsTheTileAndEveryFailureIsShown)
{
    capture.prepare (48000.0);
    pushNoise (capture, 48000.0, 1.0);
    click();
    ASSERT_TRUE (dispatchUntil ([this] { return strip.handle.getStatus() == "ready"; }));
    const auto shown = strip.handle.getFile();

    // Nothing recorded since this prepare: the render fails at once, usually before the next poll.
    capture.prepare (48000.0);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Setting a marker status lets each attempt be seen even when the same failure text is
        // shown again.
        strip.handle.setStatus ("-");
        strip.captureButton.triggerClick();
        ASSERT_TRUE (dispatchUntil ([this] { return strip.handle.getStatus() != "-"; }));
        // The first wait sees the click handled; the second waits past the rendering text for the
        // final result.
        ASSERT_TRUE (dispatchUntil ([this] { return strip.handle.getStatus() != "rendering..."; })) << attempt;

        EXPECT_EQ (strip.handle.getStatus(), "Nothing recorded yet") << attempt;
        // A failure keeps showing the last good file and leaves the tile enabled.
        EXPECT_EQ (strip.handle.getFile(), shown);
        EXPECT_TRUE (strip.handle.isEnabled());
    }
}

TEST_F (StripFixture, LayoutFollowsTheWidth)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> button, box, handle;
    };

    // From the left, at width 400: the button takes 84 px, then a 6 px gap, the box 70 px ending
    // at 160, an 8 px gap, and the tile the remaining 400 − 168 = 232. Button and box are inset 6
    // px top and bottom, so at height 10 they get no height. As the width shrinks, the tile is
    // squeezed first, then the box, then the button.
    const Case cases[] {
        { 400, 48, { 0, 6, 84, 36 }, { 90, 6, 70, 36 }, { 168, 0, 232, 48 } },
        { 164, 48, { 0, 6, 84, 36 }, { 90, 6, 70, 36 }, { 164, 0, 0, 48 } },
        { 120, 10, { 0, 6, 84, 0 }, { 90, 6, 30, 0 }, { 120, 0, 0, 10 } },
        { 60, 48, { 0, 6, 60, 36 }, { 66, 6, 0, 36 }, { 66, 0, 0, 48 } },
    };

    for (const auto& c : cases)
    {
        strip.setSize (c.w, c.h);
        EXPECT_EQ (strip.captureButton.getBounds(), c.button) << c.w;
        EXPECT_EQ (strip.lengthBox.getBounds(), c.box) << c.w;
        EXPECT_EQ (strip.handle.getBounds(), c.handle) << c.w;
    }
}

TEST_F (HandleFixture, FileDecidesWhetherTheTileIsLive)
{
    // With no file set, the tile starts disabled.
    EXPECT_FALSE (handle.isEnabled());

    handle.setFile (wav);
    EXPECT_TRUE (handle.isEnabled());
    EXPECT_EQ (handle.getFile(), wav);

    // A folder and a missing file both leave the tile disabled; it needs an existing file, not
    // just a path.
    handle.setFile (folder);
    EXPECT_FALSE (handle.isEnabled());

    handle.setFile (folder.getChildFile ("gone.wav"));
    EXPECT_FALSE (handle.isEnabled());

    // The status text is set independently of the file.
    handle.setStatus ("Write failed");
    EXPECT_EQ (handle.getStatus(), "Write failed");
}

TEST_F (HandleFixture, RightClickOffersRevealOnlyWithAFile)
{
    const auto rightClick = [this]
    {
        handle.mouseDown (mouseEvent (handle, { 20, 20 }, { 20, 20 }, rightButton));
        // dismissAllActiveMenus returns whether a menu was open, which tells whether the press
        // showed one; the dispatch then lets the dismissal finish.
        const bool shown = juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return shown;
    };

    // With no file the menu is empty, and a right click opens nothing.
    EXPECT_EQ (handle.createContextMenu().getNumItems(), 0);
    EXPECT_FALSE (rightClick());

    handle.setFile (wav);
    const auto menu = handle.createContextMenu();
    ASSERT_EQ (menu.getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
#if JUCE_MAC
    EXPECT_EQ (it.getItem().text, "Reveal in Finder");
#else
    EXPECT_EQ (it.getItem().text, "Show in File Manager");
#endif
    // The item carries the handle's public id, so a menu result can be matched to the reveal
    // action.
    EXPECT_EQ (it.getItem().itemID, TailDragComponent::DragHandle::revealItemId);
    EXPECT_TRUE (it.getItem().isEnabled);

    EXPECT_TRUE (rightClick());

    // A plain press never opens the menu.
    handle.mouseDown (mouseEvent (handle, { 20, 20 }, { 20, 20 }, leftButton));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (HandleFixture, DragNeedsFourPixelsAFileAndAPlainPress)
{
    struct Case
    {
        const char* name;
        bool withFile;
        juce::ModifierKeys mods;
        juce::Point<float> to;
        bool starts;
    };

    const juce::Point<float> from { 50, 20 };
    // A drag needs a rounded distance of 4 px from the press: 3 px does not start one, while 3.6
    // px rounds up and does. A right-button press, or no file, does not start one even at (150,
    // 40).
    const Case cases[] {
        { "no movement", true, leftButton, { 50, 20 }, false },
        { "3 px", true, leftButton, { 53, 20 }, false },
        { "3.4 px rounds down", true, leftButton, { 52.4f, 22.0f }, false }, // 3.4 px
        { "3.6 px rounds up", true, leftButton, { 50, 23.6f }, true },
        { "4 px", true, leftButton, { 50, 16 }, true },
        { "far", true, leftButton, { 150, 40 }, true },
        { "right button", true, rightButton, { 150, 40 }, false },
        { "no file", false, leftButton, { 150, 40 }, false },
    };

    for (const auto& c : cases)
    {
        handle.setFile (c.withFile ? wav : juce::File());
        handle.mouseDown (mouseEvent (handle, from, from, c.mods));
        // A right-button press may open the context menu; closing it lets each case start without
        // one.
        juce::PopupMenu::dismissAllActiveMenus();
        // The event carries the press point as its mouse-down position, so the distance is
        // measured from there.
        EXPECT_EQ (handle.shouldStartDrag (mouseEvent (handle, from, c.to, c.mods)), c.starts) << c.name;
        // Releasing ends the gesture, so the next case starts afresh.
        handle.mouseUp (mouseEvent (handle, from, c.to, c.mods));
    }
}

TEST_F (HandleFixture, OneDragPerGesture)
{
    handle.setFile (wav);
    const juce::Point<float> from { 50, 20 };
    const auto at = [&] (float dx) { return mouseEvent (handle, from, from + juce::Point<float> (dx, 0), leftButton); };

    handle.mouseDown (at (0));
    handle.mouseDrag (at (2));
    // 2 px is under the threshold, so no drag has started yet.
    EXPECT_FALSE (handle.isDragStarted());

    // Off screen the framework has no window to drag from, so the drag itself goes nowhere; the
    // gesture still counts as having started it.
    handle.mouseDrag (at (6));
    EXPECT_TRUE (handle.isDragStarted());
    // Once this gesture has started a drag, further movement does not ask for another.
    EXPECT_FALSE (handle.shouldStartDrag (at (12)));
    EXPECT_FALSE (handle.shouldStartDrag (at (40)));

    handle.mouseUp (at (40));
    // Releasing resets the gesture.
    EXPECT_FALSE (handle.isDragStarted());

    handle.mouseDown (at (0));
    // 5 px clears the threshold on a fresh gesture.
    EXPECT_TRUE (handle.shouldStartDrag (at (5)));
    handle.mouseDrag (at (5));
    EXPECT_TRUE (handle.isDragStarted());

    // A new press always begins a new gesture, even without a release seen in between.
    handle.mouseDown (at (0));
    EXPECT_FALSE (handle.isDragStarted());
}

TEST_F (HandleFixture, PaintsOutlineByStateAndTheWaveformOnceLoaded)
{
    const auto edgeColour = [this]
    {
        const auto image = handle.createComponentSnapshot (handle.getLocalBounds(), true, 1.0f);
        // Samples the middle of the top row, where the outline is drawn.
        return image.getPixelAt (handle.getWidth() / 2, 0);
    };

    // Counts pixels in the waveform area that are neither background nor the empty-tile line.
    const auto waveformPixels = [this] (const juce::Image& image)
    {
        int count = 0;

        // Only x from 6 to 99 and y from 4 to height − 5 are scanned, which stays away from the
        // outline.
        for (int y = 4; y < handle.getHeight() - 4; ++y)
            for (int x = 6; x < 100; ++x)
                if (image.getPixelAt (x, y).getBlue() > 150)
                    ++count;

        return count;
    };

    const auto disabledEdge = edgeColour();
    // Without a file, the outline uses the track colour.
    EXPECT_EQ (disabledEdge.getARGB(), Colours::track.getARGB());

    auto empty = handle.createComponentSnapshot (handle.getLocalBounds(), true, 1.0f);
    saveSnapshot (empty, "TailDragHandle-empty");
    // The empty tile shows no waveform pixels.
    EXPECT_EQ (waveformPixels (empty), 0);

    handle.setFile (wav);
    const auto enabledEdge = edgeColour();
    EXPECT_NE (enabledEdge.getARGB(), disabledEdge.getARGB());
    EXPECT_GT (enabledEdge.getBlue(), enabledEdge.getRed()); // the cyan accent shows through

    juce::Image loaded;
    // The waveform shows up only after the message loop has run, so the tile is snapshot again on
    // each pass until more than 50 pixels show it.
    ASSERT_TRUE (dispatchUntil ([&]
    {
        loaded = handle.createComponentSnapshot (handle.getLocalBounds(), true, 1.0f);
        return waveformPixels (loaded) > 50;
    }));
    saveSnapshot (loaded, "TailDragHandle-loaded");
}
