#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// A clear picture covering `area` at `scale` device pixels per unit, its origin on the device's
// pixel grid with a pixel to spare around it; `painter` draws into it in the area's own coordinates.
// Place it with drawImageTransformed (image, AffineTransform::scale (1 / scale).translated (origin)).
struct GridPicture
{
    juce::Point<float> origin;
    juce::Image image;

    GridPicture() = default;
    GridPicture (juce::Rectangle<float> area, float scale)
        : origin (std::floor (area.getX() * scale - 1.0f) / scale, std::floor (area.getY() * scale - 1.0f) / scale),
          image (juce::Image::ARGB, juce::roundToInt (std::ceil ((area.getWidth() + 2.0f) * scale)) + 2,
                 juce::roundToInt (std::ceil ((area.getHeight() + 2.0f) * scale)) + 2, true, juce::SoftwareImageType())
    {
    }

    juce::AffineTransform drawingTransform (float scale) const
    {
        return juce::AffineTransform::translation (-origin.x, -origin.y).scaled (scale);
    }
};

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
        if (! sprite.image.isValid() || text != shownText || font != shownFont || opaque != shownColour || area != shownArea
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
            sprite = GridPicture (inked, scale);
            juce::Graphics pg (sprite.image);
            pg.addTransform (sprite.drawingTransform (scale));
            pg.setColour (opaque);
            pg.setFont (font);
            pg.drawText (text, area, justification, false);
        }

        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (colour.getFloatAlpha());
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (sprite.image, juce::AffineTransform::scale (1.0f / scale).translated (sprite.origin));
    }

private:
    juce::String shownText;
    juce::Font shownFont { juce::FontOptions {} };
    juce::Colour shownColour;
    juce::Rectangle<float> shownArea;
    float shownScale = 0.0f;
    GridPicture sprite;
};
