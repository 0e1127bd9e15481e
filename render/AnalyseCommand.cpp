/*
 * Loads an impulse response, rejects files too short to analyse or holding a NaN or infinite
 * sample, then runs the room-acoustics analysis on it. The result feeds an optional PNG plot and
 * an optional printed report, text or JSON. The function returns a process exit status of 0 or 1.
 */
#include "AnalyseCommand.h"

#include "OfflineHost.h"
#include "acoustics/AcousticsReport.h"
#include "acoustics/DecayPlot.h"

#include <cmath>
#include <iostream>

int analyseImpulseResponse (const juce::File& file, const RenderOptions& options, bool printFigures)
{
    // Every failure goes to stderr with the program prefix and ends the command with status 1.
    const auto fail = [] (const juce::String& message)
    {
        std::cerr << "mirravane-render: " << message << std::endl;
        return 1;
    };

    juce::AudioBuffer<float> response;
    double rate = 0.0;
    juce::String error;
    if (! readWavFile (file, response, rate, error))
        return fail (error);
    // With fewer than two samples the analysis has nothing to measure.
    if (response.getNumSamples() < 2)
        return fail (file.getFullPathName() + " holds no audio to analyse");
    for (int c = 0; c < response.getNumChannels(); ++c)
        for (int n = 0; n < response.getNumSamples(); ++n)
            if (! std::isfinite (response.getSample (c, n)))
                return fail (file.getFullPathName() + " holds a non-finite sample at " + juce::String (n) + ": it cannot be analysed");

    const auto result = RoomAcoustics::analyse (response, rate);

    if (options.plot != juce::File())
    {
        const auto image = DecayPlot::render (result, response, options.plotWidth, options.plotHeight, file.getFileName());
        if (const auto written = DecayPlot::writePng (image, options.plot); written.failed())
            return fail (written.getErrorMessage());
    }

    if (printFigures)
        std::cout << (options.json ? AcousticsReport::json (result, file.getFullPathName()) + "\n"
                                   : AcousticsReport::text (result, file.getFileName()));

    // With --json, stdout holds only the JSON object, so this confirmation line is left out.
    if (options.plot != juce::File() && ! options.json)
        std::cout << "wrote " << options.plot.getFullPathName() << ": decay curves and spectrogram, " << options.plotWidth << " x "
                  << options.plotHeight << " pixels" << std::endl;
    return 0;
}
