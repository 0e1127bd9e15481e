#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/SpectrumTap.h"
#include "dsp/CrossfadedEngine.h"
#include "dsp/Ducker.h"
#include "dsp/FreezeModes.h"
#include "dsp/LoudnessMatch.h"
#include "dsp/RoundedRamp.h"
#include "dsp/ReverbEngine.h"
#include "dsp/TailEq.h"
#include "export/TailCapture.h"
#include "processor/ABState.h"
#include "processor/ModMatrix.h"
#include "processor/ParamHistory.h"
#include "processor/ParamIDs.h"
#include "processor/SilenceGate.h"

#include <array>
#include <atomic>

class MirravaneProcessor : public juce::AudioProcessor
{
public:
    MirravaneProcessor();
    ~MirravaneProcessor() override;

    const juce::String getName() const override { return "Mirravane"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override { return 30.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // The factory presets, as the host's program list (HostPrograms.cpp).
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    // The engine's settings for the current parameters, modulation offsets, freeze and tempo. Reads
    // parameters only through their thread-safe accessors, so any thread may call it.
    // The engine's settings at one control tick (audio thread), as makeEngineParams() with the
    // control's offsets.
    // `everyTarget`: every target worked out again; otherwise only the routed ones (`control.routed`),
    // the others as the block's start left them.
    ReverbEngine::Params engineParamsOnTick (bool freeze, double bpm, int timeSigNum, int timeSigDen, bool everyTarget = true) noexcept;
    ReverbEngine::Params makeEngineParams (const std::array<float, 15>& offsets, bool freeze, double bpm,
                                           int timeSigNum, int timeSigDen) const;

    // Audio-thread state that tests read back.
    bool isNoteHeld() const noexcept { return noteHeld; }
    int getHeldNote() const noexcept { return heldNote; }
    const ModMatrix& getModMatrix() const noexcept { return modMatrix; }
    const ReverbEngine& getEngine() const noexcept { return engine.active(); }
    bool isSwitching() const noexcept { return engine.isSwitching(); }
    // Sleeping in silence: whether the last block slept, and a switch that keeps it awake.
    bool isAsleep() const noexcept { return silenceGate.isAsleep(); }
    void setSleepAllowed (bool allowed) noexcept { silenceGate.setAllowed (allowed); }

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float> wetPeak { 0.0f };
    std::atomic<float> duckGain { 1.0f };

    ABState abState;
    ParamHistory history;

    LoudnessMatch loudness;
    SpectrumTap tailTap;
    SpectrumTap inputTap;
    TailCapture capture; // the last 32 s of the wet output, for CAPTURE

    std::atomic<bool> sidechainActive { false };

    // Live modulation values for the editor: route amounts, then source values, one contiguous block.
    std::array<std::atomic<float>, ModMatrix::numRoutes + ModMatrix::numSources> modLive {};
    std::atomic<float>* const modRouteAmount = modLive.data();
    std::atomic<float>* const modSourceValue = modLive.data() + ModMatrix::numRoutes;
    std::array<std::atomic<float>, ModMatrix::numTargets> modTargetNorm {};
    std::array<std::atomic<bool>, ModMatrix::numTargets> modTargetActive {};

    std::atomic<double> hostBpm { 120.0 };
    std::atomic<int> hostTimeSigNum { 4 };
    std::atomic<int> hostTimeSigDen { 4 };

private:
    static BusesProperties makeBuses();

    struct RawParams
    {
        std::atomic<float>* get (juce::AudioProcessorValueTreeState&, const char* id);

        std::atomic<float> *freezeMode {}, *freezeNote {}, *lfo1Rate {}, *lfo2Rate {}, *lfo1Shape {}, *lfo2Shape {};
        std::array<std::atomic<float>*, ModMatrix::numRoutes> source {}, target {}, depth {};
        std::atomic<float> *mode {}, *colour {}, *bassMult {}, *bassXover {}, *tailEqFreq {}, *tailEqGain {};
        std::atomic<float> *mix {}, *size {}, *decay {}, *predelay {}, *tone {}, *mod {}, *width {}, *duck {};
        std::atomic<float> *duckRelease {}, *lowCut {}, *freeze {}, *predelaySync {}, *predelayNote {};
        std::atomic<float> *decaySync {}, *decayBars {}, *gainMatch {};
    };

    void readMidi (const juce::MidiBuffer&) noexcept;
    void readSidechain (const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>& sidechain,
                        bool hasSidechain, int numSamples) noexcept;
    void readHostTempo() noexcept;

    // The state block's writer and reader, run where MessageThreadCall decides.
    void writeState (juce::MemoryBlock&);
    void readState (const void*, int);
    void applyBypassFade (juce::AudioBuffer<float>&, int numSamples) noexcept;

    // Target k's plain value with its modulation offset, moved along the parameter's own skew.
    float modulatedValue (int target, const ModMatrix::Offsets&) const noexcept;
    void silenceNonFiniteInput (juce::AudioBuffer<float>&, int numSamples) noexcept;
    ModMatrix::Settings readModSettings() const noexcept;
    void publishModulation() noexcept;
    // The control ticks of one block: modulation, the engine's settings and the mix and duck
    // targets, then the engine itself (or, asleep, its clocks) between ticks.
    void runControl (const juce::AudioBuffer<float>& mainIn, bool hasSidechain, bool freezeRequested, bool asleep,
                     int numSamples) noexcept;
    // Sets the mix, duck and release targets; returns whether the engine's settings for this tick
    // (then in `control.engineParams`) differ from those it runs on.
    bool updateTargets (bool freezeRequested, bool everyTarget = true) noexcept;
    void mixWet (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& detector, int numSamples) noexcept;

    // The thread that ran the last block: state calls from it never wait for the message thread.
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };

    double currentSampleRate = 44100.0;
    float sidechainPeak = 0.0f;

    ModMatrix modMatrix;
    CrossfadedEngine engine;

    // The control clock and what the last tick worked out.
    static std::array<float, ModMatrix::numTargets> filledWithNaN() noexcept
    {
        std::array<float, ModMatrix::numTargets> a;
        a.fill (std::numeric_limits<float>::quiet_NaN());
        return a;
    }

    struct Control
    {
        int position = 0;            // samples since the last tick
        ModMatrix::Offsets offsets {};
        float amounts[ModMatrix::numRoutes] {}, sources[ModMatrix::numSources] {};
        ReverbEngine::Params engineParams;
        bool engineParamsSet = false;
        float releaseMs = -1.0f;

        // Each target's normalised knob and offset as its value was last worked out from them, and
        // that value: at most ticks only the routed target moves, and only by its offset, so the
        // range conversions of the others are spared. A NaN matches nothing, so every target is
        // worked out at the first tick.
        std::array<float, ModMatrix::numTargets> normalised = filledWithNaN(), offset {}, value {};

        // Each knob's last plain value and its normalised form, converted again only when it moves.
        std::array<float, ModMatrix::numTargets> knobPlain = filledWithNaN(), knobNormalised {};

        // The targets some route of this block moves: between the block's start and its end only
        // these are worked out again at a tick (the knobs move from block to block, as without a
        // route).
        std::array<bool, ModMatrix::numTargets> routed {};
    };
    Control control;
    // The engine's settings as the routes move them at the ticks of a block, handed to it together
    // (CrossfadedEngine::process()); a longer block than they cover hands them on as they fill.
    std::array<ReverbEngine::Change, 16> engineChanges {};
    int numEngineChanges = 0;
    std::array<std::atomic<float>*, ModMatrix::numTargets> targetValues {}; // their plain values

    // Target k's knob, normalised (what its parameter's getValue() gives), through the cache in
    // `control`; for the audio thread.
    float knobNormalisedOnTick (size_t target) noexcept;
    // modulatedValue() on the audio thread, through the cache in `control`.
    float modulatedValueOnTick (int target) noexcept;
    // The engine's settings from the target values `v` gives (defined where it is used).
    template <typename ValueOf>
    static ReverbEngine::Params mapToEngine (ValueOf&& v, const RawParams&, bool freeze, double bpm, int timeSigNum, int timeSigDen);

    // Output stage: the wet signal, its ducking and its mix with the dry signal.
    Ducker ducker;
    juce::AudioBuffer<float> wetBuffer { 2, 512 };
    RoundedRamp mixSmoother, duckSmoother;
    RoundedRamp mixOffset, duckOffset; // their modulation, from tick to tick
    juce::AudioBuffer<float> controlBuffer { 2, 512 }; // per sample: mix, then duck amount

    bool noteHeld = false;
    FreezeModes freezeModes;
    int heldNote = -1;

    RawParams raw;
    std::array<juce::RangedAudioParameter*, ModMatrix::numTargets> targetParams {};

    TailEq tailEq;
    juce::AudioBuffer<float> monoBuffer;
    bool bypassed = false;
    juce::SmoothedValue<float> bypassFade;

    // Sleeping in silence (ProcessorSleep.cpp).
    SilenceGate silenceGate;
    bool isQuietBlock (const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>& sidechain, bool hasSidechain,
                       bool freezeRequested, int numSamples) const noexcept;
    void considerSleeping (bool quiet, bool tailAboveFloor, int numSamples) noexcept;
    void processAsleep (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& detector, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirravaneProcessor)
};
