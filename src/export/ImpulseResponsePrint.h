#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "dsp/ReverbEngine.h"

class MirravaneProcessor;

// Renders the current reverb setting as an impulse response and saves it as a 32-bit float stereo
// WAV file for convolution reverbs. GUI-free: the editor's PRINT IR button and the command-line
// renderer both call it on the message thread. The render uses its own engine, so the live engine
// and the audio thread are never touched.
//
// Editor use:
//   FileChooser (chooserTitle, suggestedFile (processor), filePattern), launched as a save dialog;
//   remember sampleRateFor (processor) when the dialog opens. On a non-empty result:
//     auto file = withWavExtension (chosen);
//     auto result = render (processor, file, rate);
//     failed  -> AlertWindow::showMessageBoxAsync (warning, failureTitle, result.getErrorMessage())
//     success -> file.revealToUser()
namespace ImpulseResponsePrint
{
inline constexpr const char* chooserTitle = "Print impulse response";
inline constexpr const char* filePattern = "*.wav";
inline constexpr const char* failureTitle = "Print IR";
inline constexpr const char* folderName = "Mirravane IRs";

inline constexpr double fallbackSampleRate = 48000.0;
inline constexpr int blockSize = 512;
inline constexpr float audibleThreshold = 3.1622778e-5f;   // -90 dBFS
inline constexpr double tailAfterLastAudible = 0.1;        // seconds kept after the last audible sample
inline constexpr double minimumLength = 0.5;               // seconds, before trimming
inline constexpr double maximumLength = 30.0;

// "Could not write " + the file's full path: the text of the failure message box.
juce::String failureMessage (const juce::File& target);

// "Mirravane <preset> <mode> <decay>s.wav", made legal as a file name.
juce::String suggestedFileName (const MirravaneProcessor&);

// The suggested name in the "Mirravane IRs" folder of the user's music folder. Creates the folder
// when missing; a failure to create it is ignored (the dialog still opens there).
juce::File suggestedFile (const MirravaneProcessor&);

// The chosen file as written: any extension other than "wav" is replaced by ".wav".
juce::File withWavExtension (const juce::File& chosen);

// The processor's current sample rate, or 48 kHz when it has never been prepared.
double sampleRateFor (const MirravaneProcessor&);

// The engine record of the current parameters: no modulation, no freeze, the last host tempo and
// time signature the processor published.
ReverbEngine::Params engineParams (const MirravaneProcessor&);

// Length of the render before trimming: room for the decay, the predelay and a margin, 0.5..30 s.
double renderLengthSeconds (const ReverbEngine::Params&);

// Samples to keep: 100 ms after the last sample of either channel above -90 dBFS, at most all of them.
int trimmedLength (const juce::AudioBuffer<float>&, double sampleRate);

// The engine's trimmed stereo response to a unit impulse, wet only, written as rendered.
juce::AudioBuffer<float> renderResponse (const ReverbEngine::Params&, double sampleRate);

// Writes the buffer as a 32-bit float stereo WAV. The data goes to a temporary file beside the
// target that replaces the target only once complete, so a failed write leaves any earlier file as
// it was. Fails with failureMessage (target) when the file cannot be written.
juce::Result writeWav (const juce::AudioBuffer<float>&, double sampleRate, const juce::File& target);

// The whole print into `target` (used as given; apply withWavExtension first).
juce::Result render (const MirravaneProcessor&, const juce::File& target, double sampleRate);
juce::Result render (const MirravaneProcessor&, const juce::File& target);
} // namespace ImpulseResponsePrint
