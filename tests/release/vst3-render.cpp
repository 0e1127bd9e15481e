// A small VST3 host with nothing from the framework in it: it loads a bundle the way a DAW does
// (ModuleEntry, the factory, component, processor), runs a fixed test signal through it in 512-sample
// blocks at 48 kHz with the default settings, and writes the stereo output as raw 32-bit floats.
// Built inside the older system's root with that system's compiler, so it proves the bundle loads
// and runs there. Usage: vst3-render BUNDLE OUTPUT.f32
#define INIT_CLASS_IID
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Answers to the plug-in as its host application during initialize. It lives on main's stack for
// the whole run, and its reference counting returns a constant 1, so no release deletes it.
struct Host final : IHostApplication
{
    tresult PLUGIN_API getName (String128 name) override
    {
        const char* text = "vst3-render";
        // Copies the ASCII name into the UTF-16 buffer one char16 at a time and stops after
        // writing the terminator. For this 11-character name that is 12 units, well inside the 128
        // the buffer holds.
        for (int i = 0; i < 128; ++i)
            if ((name[i] = (char16) text[i]) == 0)
                break;
        return kResultOk;
    }
    // The host offers no objects of its own, so any class the plug-in asks for gets a null pointer
    // and kNotImplemented.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override { *obj = nullptr; return kNotImplemented; }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Only the host-application and base interfaces are answered. Any other IID gets a null
        // pointer and kNoInterface.
        if (FUnknownPrivate::iidEqual (iid, IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Prints the message with the program prefix on stderr and returns 1, so main can end with return
// fail (...).
int fail (const std::string& message)
{
    std::fprintf (stderr, "vst3-render: %s\n", message.c_str());
    return 1;
}

// The test signal: a click, then a decaying noise burst (a fixed pseudo-random sequence), then silence.
float testSignal (int64_t n, int channel)
{
    // Both channels share this state, and it persists across calls. The noise therefore depends on
    // calls arriving sample by sample, left then right, as main makes them, and each run of the
    // program produces the same burst.
    static uint32_t state = 12345u;
    // Sample 0 is the click, with a different height on each channel.
    if (n == 0)
        return channel == 0 ? 0.9f : 0.6f;
    // The burst covers samples 4800 to 14399, which is 0.1 s to 0.3 s at 48 kHz.
    if (n >= 4800 && n < 14400)
    {
        state = state * 1664525u + 1013904223u;
        // Takes the 16 bits above the low byte and maps them to about -1..1: 0 gives -1.0, 32768
        // gives 0.0 and 65535 gives about 0.99997.
        const float noise = (float) ((state >> 8) & 0xffff) / 32768.0f - 1.0f;
        // The envelope falls by a factor of e every 3000 samples. It is 1.0 at n=4800, about 0.37
        // at n=7800 and about 0.04 at the burst's last sample.
        return 0.5f * noise * std::exp (-(float) (n - 4800) / 3000.0f);
    }
    return 0.0f;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: vst3-render BUNDLE OUTPUT.f32");

    // The binary is looked up by a fixed name below the bundle's x86_64-linux folder, so only that
    // platform's build is exercised.
    const std::string binary = std::string (argv[1]) + "/Contents/x86_64-linux/Mirravane.so";
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
    // dlerror's text and not during processing. RTLD_LOCAL keeps the plug-in's symbols out of the
    // global namespace.
    void* module = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return fail (std::string ("cannot load: ") + dlerror());

    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*)();
    const auto entry = (Entry) dlsym (module, "ModuleEntry");
    const auto getFactory = (GetFactory) dlsym (module, "GetPluginFactory");
    // ModuleEntry must succeed before the factory is requested. The short-circuit calls it only
    // when both exports were found, and it receives the dlopen handle.
    if (entry == nullptr || getFactory == nullptr || ! entry (module))
        return fail ("no VST3 module entry");

    IPluginFactory* factory = getFactory();
    if (factory == nullptr)
        return fail ("no factory");

    TUID cid {};
    bool found = false;
    // The !found test stops the scan at the first audio-effect class, so a bundle with several
    // effects renders only the first one.
    for (int32 i = 0; i < factory->countClasses() && ! found; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (cid, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (! found)
        return fail ("no audio effect class");

    // What a host shows as the plug-in's version.
    IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface adds a reference, which the release below returns. A factory
    // without the extended interface only skips the version line.
    if (factory->queryInterface (IPluginFactory2::iid, (void**) &factory2) == kResultOk && factory2 != nullptr)
    {
        for (int32 i = 0; i < factory2->countClasses(); ++i)
        {
            PClassInfo2 info;
            if (factory2->getClassInfo2 (i, &info) == kResultOk && std::memcmp (info.cid, cid, sizeof (TUID)) == 0)
                std::printf ("vst3-render: %s %s by %s\n", info.name, info.version, info.vendor);
        }
        factory2->release();
    }

    IComponent* component = nullptr;
    if (factory->createInstance (cid, IComponent::iid, (void**) &component) != kResultOk || component == nullptr)
        return fail ("cannot create the component");
    Host host;
    // The component has to be initialised with the host context before it is queried or
    // configured.
    if (component->initialize (&host) != kResultOk)
        return fail ("cannot initialise the component");
    IAudioProcessor* processor = nullptr;
    // The processor is a second interface on the same object. Its reference is released on its
    // own, before terminate.
    if (component->queryInterface (IAudioProcessor::iid, (void**) &processor) != kResultOk || processor == nullptr)
        return fail ("no audio processor");

    constexpr int block = 512;
    constexpr double rate = 48000.0;
    // Four seconds at 48 kHz is 192000 frames, exactly 375 blocks of 512. The output file is
    // therefore 192000 × 2 × 4 = 1536000 bytes.
    constexpr int64_t length = 4 * 48000;
    const int32 inputBuses = component->getBusCount (kAudio, kInput);
    // Asks for every reported input bus to be stereo, with one stereo output. The result of
    // setBusArrangements is not checked.
    std::vector<SpeakerArrangement> inArr ((size_t) inputBuses, SpeakerArr::kStereo);
    SpeakerArrangement outArr = SpeakerArr::kStereo;
    processor->setBusArrangements (inArr.data(), inputBuses, &outArr, 1);
    // Only the first input bus and the first output bus are switched on.
    component->activateBus (kAudio, kInput, 0, true);
    component->activateBus (kAudio, kOutput, 0, true);

    // The fields are filled in order: processMode, symbolicSampleSize, maxSamplesPerBlock,
    // sampleRate. The required order of calls is setupProcessing, then setActive, then
    // setProcessing.
    ProcessSetup setup { kOffline, kSample32, block, rate };
    if (processor->setupProcessing (setup) != kResultOk)
        return fail ("setupProcessing refused");
    if (component->setActive (true) != kResultOk)
        return fail ("setActive refused");
    processor->setProcessing (true);

    // Two channel buffers per input bus and two for the output, each one block long. inPtr and
    // outPtr hold raw pointers into them, so none of these vectors may be resized after this.
    std::vector<std::vector<float>> in ((size_t) inputBuses * 2, std::vector<float> (block)), out (2, std::vector<float> (block));
    std::vector<float*> inPtr, outPtr { out[0].data(), out[1].data() };
    for (auto& c : in)
        inPtr.push_back (c.data());
    std::vector<AudioBusBuffers> inBus ((size_t) inputBuses);
    for (int32 b = 0; b < inputBuses; ++b)
    {
        inBus[(size_t) b].numChannels = 2;
        // Bus b takes channel pointers 2b and 2b+1, so bus 0 reads in[0] and in[1].
        inBus[(size_t) b].channelBuffers32 = inPtr.data() + 2 * b;
    }
    AudioBusBuffers outBus;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPtr.data();

    FILE* file = std::fopen (argv[2], "wb");
    if (file == nullptr)
        return fail (std::string ("cannot write ") + argv[2]);
    std::vector<float> interleaved (2 * block);
    for (int64_t start = 0; start < length; start += block)
    {
        // Every input channel is zeroed each block, and only the first bus's two channels then
        // receive the signal, so any other bus gets silence.
        for (auto& c : in)
            std::fill (c.begin(), c.end(), 0.0f);
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                in[(size_t) ch][(size_t) i] = testSignal (start + i, ch);

        // The fields left unset keep ProcessData's constructor defaults, so the plug-in receives
        // no events, parameter changes or transport context.
        ProcessData data;
        data.processMode = kOffline;
        data.symbolicSampleSize = kSample32;
        data.numSamples = block;
        data.numInputs = inputBuses;
        data.inputs = inBus.data();
        data.numOutputs = 1;
        data.outputs = &outBus;
        // A block the plug-in refuses ends the run with status 1.
        if (processor->process (data) != kResultOk)
            return fail ("process failed");
        // Output is interleaved frame by frame as left, right, which is the layout of the raw .f32
        // file.
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (2 * i + ch)] = out[(size_t) ch][(size_t) i];
        std::fwrite (interleaved.data(), sizeof (float), interleaved.size(), file);
    }
    std::fclose (file);

    // Shutdown runs setup in reverse: stop processing, deactivate, drop the processor interface,
    // terminate, drop the component, then call ModuleExit if the bundle exports it.
    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();
    using Exit = bool (*)();
    if (const auto exitModule = (Exit) dlsym (module, "ModuleExit"))
        exitModule();
    std::printf ("vst3-render: %lld frames\n", (long long) length);
    return 0;
}
