// What the open window costs the message thread, with the software renderer: one timer tick of the
// editor plus the header repaint it causes while nothing moves, a full repaint, one tick of the tail
// display with its paint while a tail plays, and (with a display) one whole frame of the window on
// screen at the default and the largest size, each against the 33 ms frame of the 30 Hz display.
// Per-frame instruction counts: see the callgrind notes at displayFrame and windowFrame below.

#include "analysis/VisualiserRig.h"
#include "editor/MirravaneEditor.h"
#include "processor/PluginProcessor.h"

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
#else
 #define CALLGRIND_ZERO_STATS
#endif

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

void installHostLikeXErrorHandler();

namespace
{
// MIRRAVANE_BENCH_ITERATIONS runs fewer rounds (under callgrind, say); 300 by default.
const int iterations = [] { const auto n = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_ITERATIONS", "300").getIntValue(); return n > 0 ? n : 300; }();
constexpr double frameMs = 1000.0 / 30.0;

template <typename Fn>
double medianMs (Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < iterations; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

// One frame of the open window: both timers' steps and the window's repaint of what they dirtied.
// Out of line so that callgrind can count frames alone (--toggle-collect='*::windowFrame(*').
__attribute__ ((noinline)) void windowFrame (MirravaneEditor& window, juce::ComponentPeer& peer)
{
    window.visualiser.timerCallback();
    window.timerCallback();
    peer.performAnyPendingRepaintsNow();
}

volatile int lastFrameWidth = 0;

// One tick and paint of the tail display alone, into a back buffer; one copy per window width so that
// callgrind can count one size alone (--toggle-collect='*displayFrame<880>*').
template <int windowWidth>
__attribute__ ((noinline)) void displayFrame (rig::VisualiserRig& visualiser, juce::Image& backBuffer, float scale)
{
    lastFrameWidth = windowWidth; // keeps the two copies apart
    visualiser.tick();
    backBuffer.clear (backBuffer.getBounds());
    juce::Graphics g (backBuffer);
    g.addTransform (juce::AffineTransform::scale (scale));
    visualiser.visualiser.paintEntireComponent (g, true);
}

// The open window as a host shows it: the editor on the desktop, the processor playing bursts of
// noise, and per frame the display's tick, the editor's tick and the window's own repaint (the
// peer paints its dirty region into its image and hands it to the X server).
double windowFrameMs (int width, int height)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return 0.0;

    MirravaneProcessor playing;
    playing.prepareToPlay (48000.0, 512);
    playing.apvts.state.setProperty ("clearUsed", true, nullptr); // no hint fading between the frames
    auto window = std::make_unique<MirravaneEditor> (playing);
    window->setSize (width, height);
    window->addToDesktop (0);
    window->setVisible (true);
    window->visualiser.stopTimer();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    juce::int64 position = 0;
    const auto feed = [&]
    {
        for (int b = 0; b < 3; ++b, position += 512) // a little over one 33 ms frame
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    block.setSample (c, n, (position + n) % 24000 < 4800 ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f);
            playing.processBlock (block, midi);
        }
    };
    for (int i = 0; i < 60; ++i)
        feed();
    for (int i = 0; i < 20; ++i) // the whole window's first paints settle (slowly, under valgrind)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // Frames a frame's length apart, as the timers run them (caches and clocks cool down in between).
    // A frame whose repaint had to wait for the X server's answer to the previous one (it then
    // paints later, from the event loop) is not timed.
    auto* peer = window->getPeer();
    const auto paintsBefore = window->visualiser.getPaintCount();
    std::vector<double> times;
    CALLGRIND_ZERO_STATS; // the first paint of the whole window is not a frame
    for (int i = 0; i < iterations; ++i)
    {
        feed();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        const auto paints = window->visualiser.getPaintCount();
        const auto start = std::chrono::steady_clock::now();
        windowFrame (*window, *peer);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        if (window->visualiser.getPaintCount() > paints)
            times.push_back (ms);
    }
    std::printf ("(%d x %d: %d paints of the display in %d frames, %d of them timed)\n", width, height,
                 window->visualiser.getPaintCount() - paintsBefore, iterations, (int) times.size());
    // What the screen shows after the frames, against the display painted whole: any difference is
    // a picture left stale.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    if (auto* display = XOpenDisplay (nullptr))
    {
        const auto shown = window->getLocalArea (&window->visualiser, window->visualiser.getLocalBounds()).reduced (2);
        if (auto* grabbed = XGetImage (display, (::Window) (juce::pointer_sized_int) peer->getNativeHandle(), shown.getX(), shown.getY(),
                                       (unsigned) shown.getWidth(), (unsigned) shown.getHeight(), AllPlanes, ZPixmap))
        {
            juce::Image full (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            {
                juce::Graphics g (full);
                window->paintEntireComponent (g, true);
            }
            int off = 0;
            for (int y = 0; y < shown.getHeight(); ++y)
                for (int x = 0; x < shown.getWidth(); ++x)
                {
                    const auto p = (juce::uint32) XGetPixel (grabbed, x, y);
                    const auto q = full.getPixelAt (shown.getX() + x, shown.getY() + y);
                    const int d = std::max ({ std::abs ((int) ((p >> 16) & 0xff) - q.getRed()), std::abs ((int) ((p >> 8) & 0xff) - q.getGreen()),
                                              std::abs ((int) (p & 0xff) - q.getBlue()) });
                    off += d > 8 ? 1 : 0;
                }
            std::printf ("(%d x %d: on screen against the display painted whole, %d of %d pixels differ by more than 8/255)\n",
                         width, height, off, shown.getWidth() * shown.getHeight());
            XDestroyImage (grabbed);
        }
        XCloseDisplay (display);
    }

    window.reset();
    if (times.empty())
        return 0.0;
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

void report (const char* what, double ms, double budgetMs)
{
    std::printf ("%-48s %7.3f ms  %5.1f %% of a frame  (target %.1f ms: %s)\n", what, ms, 100.0 * ms / frameMs,
                 budgetMs, ms <= budgetMs ? "met" : "MISSED");
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    installHostLikeXErrorHandler();

    // MIRRAVANE_BENCH_WINDOW=880 or 1650 measures that window alone and nothing else (under callgrind:
    // --toggle-collect='*::windowFrame(*' --toggle-collect='*dispatchDeferredRepaints*').
    if (const auto only = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_WINDOW", {}).getIntValue(); only != 0)
    {
        std::printf ("window frame on screen at %d wide: %.3f ms\n", only, windowFrameMs (only, only * 720 / 880));
        return 0;
    }
    MirravaneProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    MirravaneEditor editor (processor);
    editor.setSize (880, 720);

    juce::Image canvas (juce::Image::ARGB, 880, 720, true, juce::SoftwareImageType());

    const auto tickMs = medianMs ([&]
    {
        editor.timerCallback();
        juce::Graphics g (canvas);
        g.reduceClipRegion (0, 0, editor.getWidth(), 60);
        editor.paintEntireComponent (g, true);
    });
    const auto fullMs = medianMs ([&]
    {
        juce::Graphics g (canvas);
        editor.paintEntireComponent (g, true);
    });

    // The tail display on its own at its size in the default window, drawing a tail over a bass line
    // with the sidechain compared, into an opaque back buffer as the window's would be; then the
    // same at the largest window (1650 x 1350: the display is 1650 x 338 real pixels).
    rig::VisualiserRig visualiser;
    visualiser.processor.sidechainActive = true;
    const std::initializer_list<rig::Tone> scene { { 62.0f, 0.3f, 0.2f, 0.2f }, { 400.0f, 0.05f, 0.04f, 0.12f },
                                                   { 2500.0f, 0.02f, 0.03f, 0.0f } };
    visualiser.feedAndTick (scene, 60);
    const auto tickAndPaint = [&] (float scale)
    {
        // ARGB, cleared before each paint: what the window's own back buffer gets on X11.
        juce::Image backBuffer (juce::Image::ARGB, juce::roundToInt (880 * scale), juce::roundToInt (180 * scale), true,
                                juce::SoftwareImageType());
        return medianMs ([&]
        {
            visualiser.feed (scene);
            if (scale > 1.0f)
                displayFrame<1650> (visualiser, backBuffer, scale);
            else
                displayFrame<880> (visualiser, backBuffer, scale);
        });
    };
    const auto visualiserTickMs = medianMs ([&]
    {
        visualiser.feed (scene);
        visualiser.tick();
    });
    const auto visualiserMs = tickAndPaint (1.0f);
    const auto visualiserLargeMs = tickAndPaint (1650.0f / 880.0f);

    // What is left of a tick when nothing needs painting: silence fallen through the history.
    rig::VisualiserRig quiet;
    quiet.tick (120);
    const auto quietTickMs = medianMs ([&] { quiet.tick(); });

    const auto windowMs = windowFrameMs (880, 720);
    const auto windowLargeMs = windowFrameMs (1650, 1350);

    std::printf ("Editor at 880 x 720, software renderer, median of %d\n", iterations);
    report ("timer tick + header repaint (nothing moving)", tickMs, 2.0);
    report ("full window repaint", fullMs, 15.0);
    report ("tail display tick alone (taps, analysis)", visualiserTickMs, 1.0);
    report ("tail display tick + paint at 880 x 180", visualiserMs, 1.5);
    report ("tail display tick + paint at 1650 x 338", visualiserLargeMs, 4.0);
    report ("tail display tick in silence (no paint due)", quietTickMs, 0.5);
    report ("window frame on screen at 880 x 720", windowMs, 1.0);
    report ("window frame on screen at 1650 x 1350", windowLargeMs, 2.0);

    // Pictures for a person to compare: the display at the default and the largest size, and the
    // pixel difference to pictures of the same scene taken earlier (argument 1: the folder holding
    // them, e.g. from an older build run with the same MIRRAVANE_BENCH_ITERATIONS).
    for (const auto scale : { 1.0f, 1650.0f / 880.0f })
    {
        const int w = juce::roundToInt (880 * scale), h = juce::roundToInt (180 * scale);
        juce::Image picture (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (picture);
            g.addTransform (juce::AffineTransform::scale (scale));
            visualiser.visualiser.paintEntireComponent (g, true);
        }
        const auto name = "tail-display-bench-" + juce::String (w) + ".png";
        const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        out.deleteFile();
        if (juce::FileOutputStream stream (out); stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (picture, stream);

        if (argc < 2)
            continue;

        const auto earlier = juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getChildFile (name));
        if (earlier.getWidth() != w || earlier.getHeight() != h)
        {
            std::printf ("%s: no earlier picture of this size to compare\n", name.toRawUTF8());
            continue;
        }

        double sum[3] {};
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = picture.getPixelAt (x, y), q = earlier.getPixelAt (x, y);
                const int d[3] { std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) };
                for (int c = 0; c < 3; ++c)
                    sum[c] += d[c];
                changed += std::max ({ d[0], d[1], d[2] }) > 8 ? 1 : 0;
            }
        const auto n = 255.0 * w * h;
        std::printf ("%s against the earlier picture: mean difference R %.4f G %.4f B %.4f (of 1), %.2f %% of pixels off by more than 8/255\n",
                     name.toRawUTF8(), sum[0] / n, sum[1] / n, sum[2] / n, 100.0 * changed / (w * h));
    }
    return 0;
}

