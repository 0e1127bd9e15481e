/*
 * Hosts an audio processor offline, feeding the input in fixed-size blocks with a fixed-tempo play
 * head, the job's MIDI notes and bypass spans, and collecting output that runs past the input by
 * the tail. It also reads WAV files into stereo buffers, refusing files whose data is shorter than
 * the header claims, and writes WAV files through a temporary file that replaces the target only
 * after a successful flush.
 */
#include "OfflineHost.h"

#include <cmath>
#include <cstring>

namespace
{
// Reports a position that is always playing at a constant tempo and time signature; renderOffline
// moves it with setTime before each block.
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead (double rateIn, double bpmIn, int num, int den) : rate (rateIn), bpm (bpmIn), signature { num, den } {}

    void setTime (juce::int64 sample) noexcept { samplePosition = sample; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto seconds = (double) samplePosition / rate;
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds (seconds);
        info.setBpm (bpm);
        info.setTimeSignature (signature);
        // Quarter notes elapsed: at 120 bpm, 3 s gives 6.0.
        info.setPpqPosition (seconds * bpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }

private:
    double rate, bpm;
    TimeSignature signature;
    juce::int64 samplePosition = 0;
};

// The part of [start, end) seconds that lies within the block [blockStart, blockStart + length), as sample offsets.
bool eventInBlock (double seconds, double rate, juce::int64 blockStart, int length, int& offset)
{
    // The event time is rounded to the nearest sample and kept only if it falls in this block;
    // e.g. 0.5 s at 48000 Hz is sample 24000, offset 192 in the block starting at 23808.
    const auto sample = (juce::int64) std::llround (seconds * rate);
    if (sample < blockStart || sample >= blockStart + length)
        return false;
    offset = (int) (sample - blockStart);
    return true;
}

// Where the audio of a RIFF or RF64 WAV file starts, or -1 when no data chunk is found.
juce::int64 dataChunkStart (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;

    char header[12] {};
    if (in.read (header, 12) != 12 || (std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RF64", 4) != 0))
        return -1;

    while (! in.isExhausted())
    {
        char id[4] {};
        if (in.read (id, 4) != 4)
            return -1;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
            return in.getPosition();
        // Chunks are padded to an even length, so an odd size skips one extra byte.
        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return -1;
    }
    return -1;
}

bool inSpan (const std::vector<RenderOptions::Span>& spans, double seconds)
{
    for (const auto& span : spans)
        if (seconds >= span.start && seconds < span.end)
            return true;
    return false;
}
} // namespace

juce::AudioBuffer<float> renderOffline (juce::AudioProcessor& processor, const RenderJob& job,
                                        const std::function<void (double)>& progress)
{
    // When the processor has a second input bus, it is enabled only if the job carries sidechain
    // audio, and this happens before prepareToPlay so the processor prepares with that layout.
    const auto hasSidechain = job.sidechain.getNumChannels() > 0;
    if (auto* sidechainBus = processor.getBus (true, 1))
        sidechainBus->enable (hasSidechain);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (job.sampleRate, job.blockSize);
    processor.prepareToPlay (job.sampleRate, job.blockSize);

    FixedTempoPlayHead playHead (job.sampleRate, job.bpm, job.timeSigNum, job.timeSigDen);
    processor.setPlayHead (&playHead);

    const auto inputLength = job.input.getNumSamples();
    // The tail is appended after the input: 2.5 s of tail at 48000 Hz adds 120000 samples.
    const auto totalLength = inputLength + (int) std::ceil (job.tailSeconds * job.sampleRate);
    const auto numIn = processor.getTotalNumInputChannels();
    const auto numOut = processor.getTotalNumOutputChannels();
    const auto mainIn = processor.getChannelCountOfBus (true, 0);

    juce::AudioBuffer<float> output (numOut, totalLength);
    // The processor works in place on this one buffer, so it has as many channels as the larger of
    // input and output.
    juce::AudioBuffer<float> block (std::max (numIn, numOut), job.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < totalLength; start += job.blockSize)
    {
        const auto length = std::min (job.blockSize, totalLength - start);
        // Only the last block can be shorter. Shrinking with avoidReallocating keeps the existing
        // allocation.
        block.setSize (block.getNumChannels(), length, false, false, true);
        block.clear();

        auto copyIn = [&] (const juce::AudioBuffer<float>& source, int firstChannel, int channels)
        {
            for (int c = 0; c < channels; ++c)
            {
                // Past the end of the source, as during the tail, nothing is copied and the block
                // stays silent; a source with fewer channels than the bus repeats its last
                // channel.
                const auto available = std::min (length, source.getNumSamples() - start);
                if (available > 0)
                    block.copyFrom (firstChannel + c, 0, source, std::min (c, source.getNumChannels() - 1), start, available);
            }
        };
        copyIn (job.input, 0, mainIn);
        if (hasSidechain)
            copyIn (job.sidechain, mainIn, numIn - mainIn);

        midi.clear();
        int offset = 0;
        for (const auto& note : job.notes)
        {
            if (eventInBlock (note.start, job.sampleRate, start, length, offset))
                midi.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 100), offset);
            if (eventInBlock (note.end, job.sampleRate, start, length, offset))
                midi.addEvent (juce::MidiMessage::noteOff (1, note.note), offset);
        }

        playHead.setTime (start);

        // Bypass is judged by the block's start time, so a span's edges take effect at block
        // boundaries.
        if (inSpan (job.bypass, (double) start / job.sampleRate))
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        for (int c = 0; c < numOut; ++c)
            output.copyFrom (c, start, block, c, 0, length);

        if (progress)
            progress ((double) (start + length) / (double) totalLength);
    }

    // The play head is cleared before it goes out of scope, so the processor keeps no pointer to
    // it.
    processor.setPlayHead (nullptr);
    processor.releaseResources();
    return output;
}

bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        error = file.getFullPathName() + " is not a WAV file";
        return false;
    }

    const auto channels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;
    // Lengths beyond half of the int maximum are refused, keeping the sample count within int
    // range.
    if (channels < 1 || reader->sampleRate <= 0.0 || length < 0 || length > (juce::int64) std::numeric_limits<int>::max() / 2)
    {
        error = file.getFullPathName() + " has no usable audio";
        return false;
    }

    // A download cut short: the header promises more audio than the file holds, and the reader
    // would fill the gap with silence.
    const auto bytesPerFrame = (juce::int64) channels * (juce::int64) reader->bitsPerSample / 8;
    if (const auto start = dataChunkStart (file); start >= 0 && bytesPerFrame > 0)
    {
        // Frames actually present: the file bytes after the data chunk's start, divided by bytes
        // per frame; e.g. 16-bit stereo takes 4 bytes per frame.
        const auto held = std::max ((juce::int64) 0, file.getSize() - start) / bytesPerFrame;
        if (held < length)
        {
            const auto seconds = [&] (juce::int64 frames) { return juce::String ((double) frames / reader->sampleRate, 3) + " s"; };
            error = file.getFullPathName() + " is truncated: its header promises " + seconds (length) + " (" + juce::String (length)
                    + " samples) but " + seconds (length - held) + " (" + juce::String (length - held) + " samples) are missing";
            return false;
        }
    }

    // The buffer always has two channels. The reader fills the left from channel 0 and the right
    // from channel 1 only when the file has one; mono is then copied into the right.
    audio.setSize (2, (int) length);
    audio.clear();
    if (! reader->read (&audio, 0, (int) length, 0, true, channels > 1))
    {
        error = "cannot read the audio of " + file.getFullPathName();
        return false;
    }
    if (channels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, (int) length);

    sampleRate = reader->sampleRate;
    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                   juce::String& error)
{
    if (! file.getParentDirectory().isDirectory())
    {
        error = "cannot write " + file.getFullPathName() + ": no such folder";
        return false;
    }
    if (file.isDirectory())
    {
        error = "cannot write " + file.getFullPathName() + ": it is a folder";
        return false;
    }

    // The temporary file sits beside the target, and its destructor deletes it unless it has been
    // moved over the target.
    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write a " + juce::String (bits) + "-bit WAV file at " + juce::String (sampleRate) + " Hz";
            return false;
        }
        // The stream is released only after the writer exists, because a writer that fails to be
        // created leaves the stream with the caller.
        auto* fileStream = stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush()
            || fileStream->getStatus().failed())
        {
            error = "writing " + file.getFullPathName() + " failed (disk full?)";
            return false;
        }
    }

    // Leaving the inner scope destroyed the writer and the stream it owns, closing the temporary
    // file before it is moved over the target.
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }
    return true;
}
