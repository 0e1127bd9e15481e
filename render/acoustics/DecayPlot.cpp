/*
 * Draws an analysis as one picture and writes it as a PNG. layout derives a Geometry from the
 * result and the pixel size: the panel rectangles, the visible time span and the frequency range.
 * decayPoint and spectrogramPoint then map time, level and frequency to pixels for every drawing
 * step. render paints the background, spectrogram, decay panel, legend and colour bar in that
 * order. bandColour gives each band the same colour in the curves and in the legend. writePng goes
 * through a temporary file, so a failed write leaves the target untouched.
 */
#include "DecayPlot.h"

#include "Spectrogram.h"

#include "editor/Colours.h"

#include <cmath>

namespace DecayPlot
{
namespace
{
const juce::String dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

// Scales with the smaller of 0.6·width and height: 1600x1000 gives min(960, 1000)/62 ≈ 15.5,
// clamped to the range 9..30.
float fontSizeFor (int width, int height) { return juce::jlimit (9.0f, 30.0f, (float) std::min (width * 0.6f, (float) height) / 62.0f); }

juce::String tickText (double t, double step)
{
    // Decimals follow the step, so labels show as much precision as the spacing needs: step 0.05
    // gives 2 decimals and step 2 gives whole seconds.
    return step >= 1.0 ? juce::String (juce::roundToInt (t)) : juce::String (t, step < 0.01 ? 3 : step < 0.1 ? 2 : 1);
}

// As many time ticks as fit with room for their labels, at most ten.
int tickCount (float width, float font) { return juce::jlimit (2, 10, (int) (width / (font * 4.5f))); }

// Returns the smallest step in the list that gives at most maxTicks intervals. For span 1.7 and 8
// ticks, 0.2 would give 8.5 intervals, so 0.25 (6.8) is chosen. Spans above 20·maxTicks get 50.
double niceStep (double span, int maxTicks)
{
    for (const auto step : { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0 })
        if (span / step <= maxTicks)
            return step;
    return 50.0;
}

juce::String figure (const std::optional<double>& value, int decimals, const char* unit, double scale = 1.0)
{
    if (! value)
        return dash;
    return (decimals > 0 ? juce::String (*value * scale, decimals) : juce::String (juce::roundToInt (*value * scale))) + unit;
}

// Paints the panel background, grid and axis labels, then the per-band Schroeder curves and their
// dashed T30 fits, clipped to the panel.
void drawDecayPanel (juce::Graphics& g, const RoomAcoustics::Result& result, const Geometry& geo, float font)
{
    const auto area = geo.decayArea;
    g.setColour (Colours::panel);
    g.fillRect (area);

    // Grid and axes.
    g.setFont (juce::FontOptions (font));
    const auto step = niceStep (geo.seconds, tickCount (area.getWidth(), font));
    // The 1e-9 slack lets the last tick at exactly geo.seconds survive floating-point build-up in
    // t.
    for (double t = 0.0; t <= geo.seconds + 1.0e-9; t += step)
    {
        const auto p = geo.decayPoint (t, 0.0);
        g.setColour (Colours::track);
        g.drawVerticalLine ((int) p.x, area.getY(), area.getBottom());
        g.setColour (Colours::dim);
        g.drawText (tickText (t, step),
                    juce::Rectangle<float> (p.x - 3 * font, area.getBottom() + 0.2f * font, 6 * font, font * 1.2f),
                    juce::Justification::centred);
    }
    // Horizontal lines every 10 dB from 0 at the top down to floorDb at the bottom.
    for (double db = 0.0; db >= floorDb; db -= 10.0)
    {
        const auto p = geo.decayPoint (0.0, db);
        g.setColour (Colours::track);
        g.drawHorizontalLine ((int) p.y, area.getX(), area.getRight());
        g.setColour (Colours::dim);
        g.drawText (juce::String ((int) db), juce::Rectangle<float> (area.getX() - 3.4f * font, p.y - 0.6f * font, 3 * font, 1.2f * font),
                    juce::Justification::centredRight);
    }
    g.setColour (Colours::text);
    g.drawText ("time after time zero (s)", juce::Rectangle<float> (area.getX(), area.getBottom() + 1.4f * font, area.getWidth(), 1.3f * font),
                juce::Justification::centred);
    {
        // Restores the transform when the block ends, so only the axis title is rotated.
        juce::Graphics::ScopedSaveState state (g);
        const auto centre = juce::Point<float> (area.getX() - 4.3f * font, area.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText ("decay (dB)", juce::Rectangle<float> (centre.x - 8 * font, centre.y - 0.65f * font, 16 * font, 1.3f * font),
                    juce::Justification::centred);
    }

    // Held to the end of the function so curves and fit lines cannot spill into the margins or the
    // labels.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area.toNearestInt());

    for (size_t i = 0; i < result.bands.size(); ++i)
    {
        const auto& band = result.bands[i];
        if (! band.usable || band.decayCurve.empty())
            continue;
        // The last band is drawn thicker, and bandColour gives it the text colour.
        const auto broadband = i + 1 == result.bands.size();
        const auto colour = bandColour (i, result.bands.size());

        juce::Path curve;
        for (size_t k = 0; k < band.decayCurve.size(); ++k)
        {
            const auto t = (double) k / RoomAcoustics::curvePointsPerSecond;
            // Points run down to 5 dB below floorDb, so a curve leaves through the clipped bottom
            // edge rather than stopping just above it.
            if (t > geo.seconds || band.decayCurve[k] < floorDb - 5.0)
                break;
            const auto p = geo.decayPoint (t, band.decayCurve[k]);
            if (k == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        g.setColour (colour);
        g.strokePath (curve, juce::PathStrokeType (broadband ? 3.0f : 2.2f));

        if (band.t30Fit)
        {
            const auto& fit = *band.t30Fit;
            // Solves intercept + slope·t = floorDb − 5 for t, so the fit line also ends beyond the
            // clipped bottom edge, or at the right edge when that comes first.
            const auto end = std::min (geo.seconds, (floorDb - 5.0 - fit.intercept) / fit.slope);
            juce::Path line;
            line.startNewSubPath (geo.decayPoint (0.0, fit.at (0.0)));
            line.lineTo (geo.decayPoint (end, fit.at (end)));
            juce::Path dashed;
            const float pattern[] { 10.0f, 5.0f };
            // Dashes of 10 px with 5 px gaps. createDashedStroke yields an outline, which is why
            // it is filled rather than stroked.
            juce::PathStrokeType (1.6f).createDashedStroke (dashed, line, pattern, 2);
            g.setColour (colour.withAlpha (0.9f));
            g.fillPath (dashed);
        }
    }
}

// Asks for one level per pixel of the panel and writes them straight into the image, then draws
// the frequency and time labels with g.
void drawSpectrogramPanel (juce::Graphics& g, juce::Image& image, const RoomAcoustics::Result& result,
                           const juce::AudioBuffer<float>& response, const Geometry& geo, float font)
{
    const auto area = geo.spectrogramArea.toNearestInt();
    if (area.isEmpty())
        return;
    const auto cells = Spectrogram::levels (response, result.sampleRate, result.onset, geo.seconds, geo.lowestHz, geo.highestHz,
                                            area.getWidth(), area.getHeight());
    {
        // The inner block ends the BitmapData's lifetime before g draws labels on the same image.
        juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::writeOnly);
        for (int x = 0; x < area.getWidth(); ++x)
            for (int y = 0; y < area.getHeight(); ++y)
                pixels.setPixelColour (x, y, Spectrogram::heat (cells[(size_t) x][(size_t) y]));
    }

    g.setFont (juce::FontOptions (font));
    for (const auto hz : { 100.0, 1000.0, 10000.0 })
    {
        // Labels appear only for decades inside the shown range, for example 100 Hz is skipped
        // when lowestHz is above it.
        if (hz < geo.lowestHz || hz > geo.highestHz)
            continue;
        const auto p = geo.spectrogramPoint (0.0, hz);
        g.setColour (Colours::dim);
        g.drawHorizontalLine ((int) p.y, (float) area.getX() - 0.4f * font, (float) area.getX());
        // 10000 Hz is labelled "10k".
        g.drawText (hz >= 1000.0 ? juce::String ((int) (hz / 1000.0)) + "k" : juce::String ((int) hz),
                    juce::Rectangle<float> ((float) area.getX() - 3.4f * font, p.y - 0.6f * font, 3 * font, 1.2f * font),
                    juce::Justification::centredRight);
    }
    const auto step = niceStep (geo.seconds, tickCount ((float) area.getWidth(), font));
    for (double t = 0.0; t <= geo.seconds + 1.0e-9; t += step)
    {
        const auto p = geo.spectrogramPoint (t, geo.lowestHz);
        g.setColour (Colours::dim);
        g.drawVerticalLine ((int) p.x, (float) area.getBottom(), (float) area.getBottom() + 0.4f * font);
        g.drawText (tickText (t, step),
                    juce::Rectangle<float> (p.x - 3 * font, (float) area.getBottom() + 0.4f * font, 6 * font, font * 1.2f),
                    juce::Justification::centred);
    }
    g.setColour (Colours::text);
    g.drawText ("time after time zero (s)", juce::Rectangle<float> ((float) area.getX(), (float) area.getBottom() + 1.6f * font,
                                                                    (float) area.getWidth(), 1.3f * font),
                juce::Justification::centred);
    {
        juce::Graphics::ScopedSaveState state (g);
        const auto centre = juce::Point<float> ((float) area.getX() - 4.3f * font, (float) area.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText ("frequency (Hz)", juce::Rectangle<float> (centre.x - 8 * font, centre.y - 0.65f * font, 16 * font, 1.3f * font),
                    juce::Justification::centred);
    }
}

void drawLegend (juce::Graphics& g, const RoomAcoustics::Result& result, const Geometry& geo, float font, const juce::String& title)
{
    auto area = geo.legendArea;
    g.setColour (Colours::panel);
    g.fillRoundedRectangle (area, font * 0.4f);
    area = area.reduced (font * 0.7f);

    g.setColour (Colours::text);
    g.setFont (juce::FontOptions (font * 1.15f, juce::Font::bold));
    g.drawFittedText (title, area.removeFromTop (font * 1.5f).toNearestInt(), juce::Justification::centredLeft, 1);
    g.setFont (juce::FontOptions (font * 0.9f));
    g.setColour (Colours::dim);
    g.drawText (juce::String (juce::roundToInt (result.sampleRate)) + " Hz, time zero at " + juce::String (result.onset * 1000.0, 1) + " ms",
                area.removeFromTop (font * 1.4f), juce::Justification::centredLeft);
    area.removeFromTop (font * 0.4f);

    // Two tables: the decay times, then the energy ratios, one row per band.
    const auto table = [&] (const juce::StringArray& headings, const std::function<juce::StringArray (const RoomAcoustics::Band&)>& cellsOf)
    {
        // The first column gets 24% of the row and the others share the rest equally: in a 300 px
        // row with 5 columns that is 72 px, then 57 px each.
        const auto columns = headings.size();
        const auto row = [&] (juce::Rectangle<float> r, const juce::StringArray& cells, juce::Colour first)
        {
            const auto bandWidth = r.getWidth() * 0.24f;
            const auto width = (r.getWidth() - bandWidth) / (float) (columns - 1);
            for (int i = 0; i < columns; ++i)
            {
                g.setColour (i == 0 ? first : Colours::text);
                const auto x = i == 0 ? r.getX() : r.getX() + bandWidth + width * (float) (i - 1);
                g.drawText (cells[i], juce::Rectangle<float> (x, r.getY(), i == 0 ? bandWidth : width, r.getHeight()),
                            i == 0 ? juce::Justification::centredLeft : juce::Justification::centredRight);
            }
        };

        g.setFont (juce::FontOptions (font * 0.95f, juce::Font::bold));
        auto head = area.removeFromTop (font * 1.5f);
        // Shifted right by the swatch width plus its gap (1.1 + 0.3 font), so the headings line up
        // with the cells below.
        head.removeFromLeft (font * 1.4f);
        row (head, headings, Colours::dim);

        g.setFont (juce::FontOptions (font * 0.95f));
        for (size_t i = 0; i < result.bands.size(); ++i)
        {
            auto line = area.removeFromTop (font * 1.45f);
            const auto colour = bandColour (i, result.bands.size());
            g.setColour (colour);
            g.fillRect (line.removeFromLeft (font * 1.1f).withSizeKeepingCentre (font * 0.8f, font * 0.25f));
            line.removeFromLeft (font * 0.3f);
            auto cells = cellsOf (result.bands[i]);
            // cellsOf returns only figures, and the band label is put in front here.
            cells.insert (0, result.bands[i].label);
            row (line, cells, colour);
        }
        area.removeFromTop (font * 0.6f);
    };

    // Decay times: the range cell uses the same rules as the text report.
    table ({ "band", "range", "T30", "T20", "EDT" }, [] (const RoomAcoustics::Band& band)
           {
               return juce::StringArray { band.usable ? juce::String (juce::roundToInt (band.dynamicRange)) + (band.noiseReached ? " dB" : " dB*") : "n/a",
                                          figure (band.t30, 2, " s"), figure (band.t20, 2, " s"), figure (band.edt, 2, " s") };
           });
    // Energy ratios, with D50 shown as a percentage and Ts in milliseconds.
    table ({ "band", "C50", "C80", "D50", "Ts" }, [] (const RoomAcoustics::Band& band)
           {
               return juce::StringArray { figure (band.c50, 1, " dB"), figure (band.c80, 1, " dB"), figure (band.d50, 0, " %", 100.0),
                                          figure (band.ts, 0, " ms", 1000.0) };
           });

    g.setColour (Colours::dim);
    g.setFont (juce::FontOptions (font * 0.8f));
    const auto note = "Solid: Schroeder decay per octave band (IEC 61260); dashed: its T30 fit (-5 to -35 dB). "
                      "range: decay over the noise floor; " + dash + ": too small for the figure; *: the response ends before its noise floor. Ts: centre time.";
    // Up to four lines, shrunk to fit the space left under the tables.
    g.drawFittedText (note, area.removeFromTop (font * 3.6f).toNearestInt(), juce::Justification::topLeft, 4);
}

// A horizontal key to the spectrogram's colours at the foot of the legend.
void drawColourBar (juce::Graphics& g, const Geometry& geo, float font)
{
    // Placed at the foot of the legend area, measured from the bottom, independently of how far
    // the tables reached.
    auto area = geo.legendArea.reduced (font * 0.7f);
    area = area.removeFromBottom (font * 3.4f);
    g.setColour (Colours::text);
    g.setFont (juce::FontOptions (font * 0.9f));
    g.drawText ("spectrogram, dB re its loudest", area.removeFromTop (font * 1.3f), juce::Justification::centredLeft);
    const auto bar = area.removeFromTop (font * 0.9f).reduced (font * 1.2f, 0.0f);
    for (int x = 0; x < (int) bar.getWidth(); ++x)
    {
        // Maps x across −90 dB at the left to 0 dB at the right, the range the labels below mark
        // every 30 dB.
        g.setColour (Spectrogram::heat ((float) (-90.0 + 90.0 * x / bar.getWidth())));
        g.fillRect (bar.getX() + (float) x, bar.getY(), 1.0f, bar.getHeight());
    }
    g.setColour (Colours::dim);
    for (int db = -90; db <= 0; db += 30)
    {
        const auto x = bar.getX() + bar.getWidth() * (float) (db + 90) / 90.0f;
        g.drawText (juce::String (db), juce::Rectangle<float> (x - 2.0f * font, bar.getBottom(), 4.0f * font, font * 1.2f),
                    juce::Justification::centred);
    }
}
} // namespace

// Linear on both axes: 0 dB at the top and floorDb at the bottom. With seconds = 2, time 1 lands
// mid-width.
juce::Point<float> Geometry::decayPoint (double time, double db) const noexcept
{
    return { decayArea.getX() + (float) (time / seconds) * decayArea.getWidth(),
             decayArea.getY() + (float) (db / floorDb) * decayArea.getHeight() };
}

juce::Point<float> Geometry::spectrogramPoint (double time, double hz) const noexcept
{
    // Logarithmic in frequency: with 50..20000 Hz, 1000 Hz gives ln 20 / ln 400 = 0.5, mid-height.
    // lowestHz lands on the bottom edge.
    const auto position = std::log (hz / lowestHz) / std::log (highestHz / lowestHz);
    return { spectrogramArea.getX() + (float) (time / seconds) * spectrogramArea.getWidth(),
             spectrogramArea.getBottom() - (float) position * spectrogramArea.getHeight() };
}

// The legend takes the right side, at least 20 fonts wide or 30% of the width. The remaining
// height is split 58/42 between the decay and spectrogram panels after axis space is set aside.
// The time span comes from the bands' cross points.
Geometry layout (const RoomAcoustics::Result& result, int width, int height)
{
    Geometry g;
    const auto font = fontSizeFor (width, height);
    const auto margin = font * 1.2f;
    const auto full = juce::Rectangle<float> ((float) width, (float) height).reduced (margin);
    auto plots = full;
    g.legendArea = plots.removeFromRight (std::max (font * 20.0f, full.getWidth() * 0.3f));
    plots.removeFromRight (margin);
    plots.removeFromLeft (font * 5.0f);   // level and frequency labels
    plots.removeFromTop (font * 0.6f);

    const auto axisSpace = font * 3.2f;   // tick labels and axis title under each panel
    const auto panels = plots.getHeight() - 2.0f * axisSpace - margin;
    g.decayArea = plots.removeFromTop (panels * 0.58f);
    plots.removeFromTop (axisSpace + margin);
    g.spectrogramArea = plots.removeFromTop (panels * 0.42f);
    // The legend is stretched down to the foot of the spectrogram's axis labels so both columns
    // end level.
    g.legendArea = g.legendArea.withBottom (g.spectrogramArea.getBottom() + axisSpace);

    double longest = 0.0;
    for (const auto& band : result.bands)
        if (band.usable)
            longest = std::max (longest, band.crossPoint);
    // Longest usable cross point plus 5%, capped at the response left after the onset.
    longest = std::min (longest * 1.05, std::max (0.0, result.length - result.onset));
    const auto step = niceStep (std::max (longest, 0.01), 8);
    // Rounds up to a whole number of steps, at least one. Longest 1.7 gives step 0.25 and 7 steps,
    // so 1.75 s. With no usable band, step 0.002 gives 0.002 s.
    g.seconds = std::max (step, std::ceil (longest / step - 1.0e-9) * step);

    // The top is 20 kHz or the Nyquist frequency if lower. The 1 Hz floor on sampleRate keeps the
    // logarithm defined. The bottom is at most 50 Hz and at least a decade below the top: 44100 Hz
    // gives 50..20000.
    g.highestHz = std::min (20000.0, 0.5 * std::max (result.sampleRate, 1.0));
    g.lowestHz = std::min (50.0, g.highestHz * 0.1);
    return g;
}

juce::Colour bandColour (size_t index, size_t count)
{
    // The last band always gets the text colour, matching its thicker curve.
    if (index + 1 >= count)
        return Colours::text;
    // From cyan through violet to a warm rose, alternately brighter and darker so neighbours stand apart.
    const auto position = (float) index / (float) std::max<size_t> (1, count - 2);
    const auto rose = Colours::accent2.withRotatedHue (0.12f);
    const auto base = position < 0.5f ? Colours::accent.interpolatedWith (Colours::accent2, position * 2.0f)
                                      : Colours::accent2.interpolatedWith (rose, position * 2.0f - 1.0f);
    return index % 2 == 0 ? base.brighter (0.15f) : base.darker (0.1f);
}

juce::Image render (const RoomAcoustics::Result& result, const juce::AudioBuffer<float>& response, int width, int height,
                    const juce::String& title)
{
    // Cleared to black and backed by memory, so the spectrogram's BitmapData writes go straight
    // into the pixels.
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (Colours::bg);

    const auto geo = layout (result, width, height);
    const auto font = fontSizeFor (width, height);
    // The spectrogram goes first because it overwrites pixels directly. The colour bar comes after
    // the legend, whose filled background would cover it.
    drawSpectrogramPanel (g, image, result, response, geo, font);
    drawDecayPanel (g, result, geo, font);
    drawLegend (g, result, geo, font, title);
    drawColourBar (g, geo, font);
    return image;
}

juce::Result writePng (const juce::Image& image, const juce::File& target)
{
    const auto failure = juce::Result::fail ("cannot write the picture " + target.getFullPathName());
    // Refused early when the folder does not exist or the target itself is a folder.
    if (! target.getParentDirectory().isDirectory() || target.isDirectory())
        return failure;

    juce::TemporaryFile temporary (target);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return failure;
        juce::PNGImageFormat png;
        const auto written = png.writeImageToStream (image, *stream);
        // Flushing first lets the status check below catch a failed write.
        stream->flush();
        if (! written || stream->getStatus().failed())
            return failure;
    }
    // The target is replaced only after a complete write. If the swap fails, the temporary file's
    // destructor cleans up.
    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failure;
}
} // namespace DecayPlot
