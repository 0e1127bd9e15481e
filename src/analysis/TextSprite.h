#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// A line of text set once as a picture at the real pixel size, on the device's pixel grid, and then
// only placed (at the colour's opacity): laying text out 30 times a second costs more than most of
// what the display draws around it. A new text, font, colour, place or scale sets it again.
class TextSprite
{
public:
    void draw (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
               juce::Rectangle<float> area, juce::Justification justification)
    {
        if (text.isEmpty() || area.isEmpty())
            return;

        const auto scale = juce::jlimit (0.05f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto opaque = colour.withAlpha ((juce::uint8) 0xff);
        if (! picture.isValid() || text != shownText || font != shownFont || opaque != shownColour || area != shownArea
            || ! juce::exactlyEqual (scale, shownScale))
        {
            shownText = text;
            shownFont = font;
            shownColour = opaque;
            shownArea = area;
            shownScale = scale;

            // Only as wide as the text: placing a picture costs by its pixels.
            const auto textWidth = juce::GlyphArrangement::getStringWidth (font, text);
            const auto inked = justification.appliedToRectangle (juce::Rectangle<float> (textWidth + 4.0f, area.getHeight()), area)
                                   .getIntersection (area.expanded (2.0f));
            origin = { std::floor (inked.getX() * scale - 1.0f) / scale, std::floor (inked.getY() * scale - 1.0f) / scale };
            picture = juce::Image (juce::Image::ARGB, juce::roundToInt (std::ceil ((inked.getWidth() + 2.0f) * scale)) + 2,
                                   juce::roundToInt (std::ceil ((inked.getHeight() + 2.0f) * scale)) + 2, true,
                                   juce::SoftwareImageType());
            juce::Graphics pg (picture);
            pg.addTransform (juce::AffineTransform::translation (-origin.x, -origin.y).scaled (scale));
            pg.setColour (opaque);
            pg.setFont (font);
            pg.drawText (text, area, justification, false);
        }

        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (colour.getFloatAlpha());
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale).translated (origin));
    }

private:
    juce::String shownText;
    juce::Font shownFont { juce::FontOptions {} };
    juce::Colour shownColour;
    juce::Rectangle<float> shownArea;
    float shownScale = 0.0f;
    juce::Point<float> origin;
    juce::Image picture;
};
