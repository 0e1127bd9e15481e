/*
 * Names every parameter by its string ID, one constant per parameter, with one three-array set
 * holding the ID of each modulation route's source, target and depth. Two lists reuse those
 * constants: `all` is the full parameter set and `targets` is the subset a modulation route can
 * move.
 */
#pragma once

#include <array>

// Parameter IDs. Their order in `all` is the host's order, the processor's parameter list and the
// order in which every stored snapshot walks the parameters.
namespace ParamID
{
inline constexpr const char* mix          = "mix";
inline constexpr const char* size         = "size";
inline constexpr const char* decay        = "decay";
inline constexpr const char* predelay     = "predelay";
inline constexpr const char* tone         = "tone";
inline constexpr const char* mod          = "mod";
inline constexpr const char* width        = "width";
inline constexpr const char* duck         = "duck";
inline constexpr const char* duckRelease  = "duckRelease";
inline constexpr const char* lowCut       = "lowCut";
inline constexpr const char* freeze       = "freeze";
inline constexpr const char* gainMatch    = "gainMatch";
inline constexpr const char* predelaySync = "predelaySync";
inline constexpr const char* predelayNote = "predelayNote";
inline constexpr const char* decaySync    = "decaySync";
inline constexpr const char* decayBars    = "decayBars";
inline constexpr const char* freezeMode   = "freezeMode";
inline constexpr const char* freezeNote   = "freezeNote";
inline constexpr const char* lfo1Rate     = "lfo1Rate";
inline constexpr const char* lfo1Shape    = "lfo1Shape";
inline constexpr const char* lfo2Rate     = "lfo2Rate";
inline constexpr const char* lfo2Shape    = "lfo2Shape";
inline constexpr const char* mode         = "mode";
inline constexpr const char* colour       = "colour";
inline constexpr const char* diffusion    = "diffusion";
inline constexpr const char* bassMult     = "bassMult";
inline constexpr const char* bassXover    = "bassXover";
inline constexpr const char* highCut      = "highCut";
inline constexpr const char* early        = "early";
inline constexpr const char* tailEqFreq   = "tailEqFreq";
inline constexpr const char* tailEqGain   = "tailEqGain";

// Index r of each array belongs to route r. The same strings are spelled out again inside `all`,
// so renaming one means changing both places.
inline constexpr std::array<const char*, 4> modSource { "mod1Source", "mod2Source", "mod3Source", "mod4Source" };
inline constexpr std::array<const char*, 4> modTarget { "mod1Target", "mod2Target", "mod3Target", "mod4Target" };
inline constexpr std::array<const char*, 4> modDepth  { "mod1Depth",  "mod2Depth",  "mod3Depth",  "mod4Depth" };

// Must equal the number of entries in `all` (10 + 8 + 4 + 12 + 9 = 43). One entry too many fails
// to compile. One too few leaves a trailing null pointer.
inline constexpr int numParameters = 43;

inline constexpr std::array<const char*, numParameters> all {
    mix, size, decay, predelay, tone, mod, width, duck, duckRelease, lowCut,
    freeze, gainMatch, predelaySync, predelayNote, decaySync, decayBars, freezeMode, freezeNote,
    lfo1Rate, lfo1Shape, lfo2Rate, lfo2Shape,
    "mod1Source", "mod1Target", "mod1Depth", "mod2Source", "mod2Target", "mod2Depth",
    "mod3Source", "mod3Target", "mod3Depth", "mod4Source", "mod4Target", "mod4Depth",
    mode, colour, diffusion, bassMult, bassXover, highCut, early, tailEqFreq, tailEqGain
};

// The parameters a modulation route can reach, in target-index order.
inline constexpr int numTargets = 15;

// This order differs from `all`: lowCut comes before diffusion, and duckRelease is last. A route's
// target index therefore cannot be used to index `all`.
inline constexpr std::array<const char*, numTargets> targets {
    mix, size, decay, predelay, tone, mod, width, duck, lowCut, diffusion, early, highCut, bassMult, bassXover, duckRelease
};
} // namespace ParamID
