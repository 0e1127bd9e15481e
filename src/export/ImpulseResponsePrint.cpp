#include "export/ImpulseResponsePrint.h"

#include "presets/Presets.h"
#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace ImpulseResponsePrint
{
namespace
{
// The 1970s drift is random; a fixed seed makes the same setting always print the same file.
constexpr juce::int64 driftSeed = 0x4d697272;

float plainValue (const MirravaneProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Writes the whole buffer as a new 32-bit float stereo WAV file. True only when every byte reached
// the file: the stream reports short writes only through the file's final size.
bool writeNewWavFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return false;

    auto* fileStream = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream, sampleRate, juce::AudioChannelSet::stereo(),
                                                                          32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    const auto written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    const auto expectedSize = fileStream->getPosition();
    writer.reset(); // writes the final header and closes the file

    return written && file.getSize() == expectedSize;
}
} // namespace

juce::String failureMessage (const juce::File& target)
{
    return "Could not write " + target.getFullPathName();
}

juce::String suggestedFileName (const MirravaneProcessor& processor)
{
    const auto presetName = processor.apvts.state.getProperty (Presets::presetNameProperty, "Init").toString();
    const auto modeIndex = juce::jlimit (0, ReverbEngine::numModes - 1, juce::roundToInt (plainValue (processor, ParamID::mode)));
    const auto decay = juce::String (plainValue (processor, ParamID::decay), 1);

    const auto name = "Mirravane " + presetName + " " + ReverbEngine::modeNames[modeIndex] + " " + decay + "s";
    return juce::File::createLegalFileName (name) + ".wav";
}

juce::File suggestedFile (const MirravaneProcessor& processor)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (folderName);
    [[maybe_unused]] const auto created = folder.createDirectory(); // the dialog opens there either way
    return folder.getChildFile (suggestedFileName (processor));
}

juce::File withWavExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension ("wav") ? chosen : chosen.withFileExtension (".wav");
}

double sampleRateFor (const MirravaneProcessor& processor)
{
    const auto rate = processor.getSampleRate();
    return rate > 0.0 ? rate : fallbackSampleRate;
}

ReverbEngine::Params engineParams (const MirravaneProcessor& processor)
{
    const std::array<float, 15> noModulation {};
    return processor.makeEngineParams (noModulation, false, processor.hostBpm.load(),
                                       processor.hostTimeSigNum.load(), processor.hostTimeSigDen.load());
}

double renderLengthSeconds (const ReverbEngine::Params& params)
{
    const auto length = 1.3 * (double) params.decay + 0.001 * (double) params.predelay + 0.5;
    return juce::jlimit (minimumLength, maximumLength, length);
}

int trimmedLength (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto length = buffer.getNumSamples();
    int lastAudible = 0;

    for (int i = length; --i > 0;)
    {
        auto audible = false;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            audible = audible || std::abs (buffer.getSample (c, i)) > audibleThreshold;

        if (audible)
        {
            lastAudible = i;
            break;
        }
    }

    return juce::jmin (length, lastAudible + (int) (tailAfterLastAudible * sampleRate));
}

juce::AudioBuffer<float> renderResponse (const ReverbEngine::Params& params, double sampleRate)
{
    const auto length = juce::jmax (1, (int) (renderLengthSeconds (params) * sampleRate));

    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);

    {
        auto engine = std::make_unique<ReverbEngine>();
        engine->wobble.random.setSeed (driftSeed);

        // The record goes in before prepare, which starts the size and predelay smoothers at it:
        // set afterwards, they would glide from the defaults and smear the predelay of the print.
        engine->params = params;
        engine->prepare (sampleRate, blockSize);
        engine->update();

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int start = 0; start < length; start += blockSize)
            engine->process (left + start, right + start, juce::jmin (blockSize, length - start));
    }

    buffer.setSize (2, trimmedLength (buffer, sampleRate), true);
    return buffer;
}

juce::Result writeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& target)
{
    const auto failure = juce::Result::fail (failureMessage (target));

    if (target.isDirectory())
        return failure;

    // Deleted again by its destructor unless it has replaced the target.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    if (! writeNewWavFile (buffer, sampleRate, temporary.getFile()))
        return failure;

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure;

    return juce::Result::ok();
}

juce::Result render (const MirravaneProcessor& processor, const juce::File& target, double sampleRate)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
    return writeWav (renderResponse (engineParams (processor), rate), rate, target);
}

juce::Result render (const MirravaneProcessor& processor, const juce::File& target)
{
    return render (processor, target, sampleRateFor (processor));
}
} // namespace ImpulseResponsePrint
