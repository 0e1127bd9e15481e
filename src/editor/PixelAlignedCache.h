#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Keeps a small component's picture at the real pixel size of the window and places it on whole
// device pixels. The framework's own cache resamples its picture whenever the window's scale puts
// the component between two pixels, which costs more than painting the component afresh; a plain
// copy costs a fraction of either. For components drawn over something that repaints every frame.
class PixelAlignedCache : public juce::CachedComponentImage
{
public:
    explicit PixelAlignedCache (juce::Component& c) noexcept : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        const auto scale = juce::jlimit (0.05f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto bounds = owner.getLocalBounds();
        const int w = std::max (1, (int) std::ceil ((float) bounds.getWidth() * scale));
        const int h = std::max (1, (int) std::ceil ((float) bounds.getHeight() * scale));

        if (! valid || ! juce::exactlyEqual (scale, pictureScale) || picture.getWidth() != w || picture.getHeight() != h)
        {
            valid = true;
            pictureScale = scale;
            picture = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            juce::Graphics pg (picture);
            pg.addTransform (juce::AffineTransform::scale (scale));
            owner.paintEntireComponent (pg, true);
        }

        // The inverse of the context's scale leaves a pure translation, which the framework rounds
        // to whole pixels and copies.
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (owner.getAlpha());
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
    }

    bool invalidateAll() override { valid = false; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { valid = false; return true; }
    void releaseResources() override { picture = {}; valid = false; }

private:
    juce::Component& owner;
    juce::Image picture;
    float pictureScale = 0.0f;
    bool valid = false;
};
