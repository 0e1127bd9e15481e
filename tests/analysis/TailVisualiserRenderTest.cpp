#include "VisualiserRig.h"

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
