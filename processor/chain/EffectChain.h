#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/looper/LooperCommandQueue.h"
#include "processor/stages/AmplifierStage.h"
#include "processor/stages/AnalysisFeed.h"
#include "processor/stages/CabinetStage.h"
#include "processor/stages/Chorus.h"
#include "processor/stages/Compressor.h"
#include "processor/stages/DelayStage.h"
#include "processor/stages/DistortionPedal.h"
#include "processor/stages/Flanger.h"
#include "processor/stages/InputTrim.h"
#include "processor/stages/KillSwitch.h"
#include "processor/stages/LevelMeters.h"
#include "processor/stages/Limiter.h"
#include "processor/stages/Looper.h"
#include "processor/stages/Metronome.h"
#include "processor/stages/NoiseGate.h"
#include "processor/stages/OutputVolume.h"
#include "processor/stages/ParametricEqualiser.h"
#include "processor/stages/Phaser.h"
#include "processor/stages/PitchShifter.h"
#include "processor/stages/PreAmpFilters.h"
#include "processor/stages/ReverbStage.h"
#include "processor/stages/StereoWidener.h"
#include "processor/stages/ToneStack.h"
#include "processor/stages/Tremolo.h"
#include "processor/stages/Tuner.h"
#include "processor/stages/Wah.h"

#include <juce_dsp/juce_dsp.h>

/// The effect chain: owns every stage and runs them in the stage table's order.
///
///  1 tuner feed, input meter        14 parametric equaliser
///  2 input trim                     15 stereo widener
///  3 compressor                     16 chorus
///  4 noise gate/boost, pre-amp      17 phaser
///    high-pass, wah                 18 flanger
///  5 distortion pedal               19 tremolo
///  6 amplifier                      20 delay
///  7 output volume                  21 reverb
///  8 tone stack                     22 looper
///  9 pitch shift                    23 metronome
/// 10 kill switch                    24 limiter and clip flag
/// 11 auto-wah LFO advance           (25 global bypass: the driver's)
/// 12 channel fan-out                26 output meter, looper snapshots, analysis block
/// 13 cabinet
///
/// prepare and release run on the wrapper's thread; everything else is real time (audio thread).
class EffectChain
{
public:
    EffectChain(NamRuntimeHandOff& modelHandOff, std::atomic<float>& matchGainDb);

    /// Setup (allocates): prepares every stage for `spec` and forgets the coefficient keys.
    /// `params` must hold a full read (the smoothers start at their parameters' values).
    void prepare(const juce::dsp::ProcessSpec& spec, const ParameterSnapshot& params);
    /// Frees what only processing needs (the oversamplers) and rests the phases.
    void release();

    /// Stages 1 and 2, before the full parameter snapshot (only `inputTrimDb` is read for them).
    void processInput(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Step 11: the amplifier's model slot check; sets the context's model-path flags.
    void checkModelSlot(ChainContext& context) noexcept;

    /// Transport start: the delay modulation, kill switch, tremolo and metronome restart.
    void restartTransportPhases() noexcept;
    /// The metronome is synced and the host stopped: its click in progress ends.
    void silenceMetronomeClick() noexcept;

    /// Step 13: the keyed coefficient pass, group by group in the table's order.
    void updateCoefficients(const ChainContext& context) noexcept;

    /// Stages 3 to 24.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Stage 26, after the driver's bypass crossfade.
    void processOutput(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    AmplifierStage& getAmplifier() noexcept { return amplifier; }
    CabinetStage& getCabinet() noexcept { return cabinet; }
    /// For tests and tools that measure the stages around them alone: skips the tone stack and
    /// the cabinet as a full-rig model does. Not a parameter, not saved; off by default. Any thread.
    void skipToneStackAndCabinet(bool skipped) noexcept { toneStackAndCabinetSkipped.store(skipped); }
    /// For tests and tools that measure the stages around the model: the loaded model (and one
    /// fading out) passes its input on instead of its sound, while the model path's rate
    /// conversion and 128-sample alignment stay (see NamRuntime::skipModelSound). Not a
    /// parameter, not saved; off by default. Any thread; the amplifier takes it each block.
    void skipModelSound(bool skipped) noexcept { modelSoundSkipped.store(skipped); }

    /// Message thread: queues a looper command (dropped when 31 already wait).
    bool pushLooperCommand(int command) noexcept { return looperCommands.push(command); }
    /// Audio thread, first service of every sub-block: applies the waiting looper commands in order.
    void processLooperCommands() noexcept;

    /// The read-outs' stages (their getters are safe from the message thread).
    Looper& getLooper() noexcept { return looper; }
    const Looper& getLooper() const noexcept { return looper; }
    const Tuner& getTuner() const noexcept { return tuner; }
    const LevelMeters& getLevelMeters() const noexcept { return levelMeters; }
    const Limiter& getLimiter() const noexcept { return limiter; }
    AnalysisFeed& getAnalysisFeed() noexcept { return analysisFeed; }

private:
    Tuner tuner;
    LevelMeters levelMeters;
    InputTrim inputTrim;
    Compressor compressor;
    NoiseGate noiseGate;
    PreAmpFilters preAmpFilters;
    Wah wah;
    DistortionPedal distortionPedal;
    AmplifierStage amplifier;
    OutputVolume volume;
    ToneStack toneStack;
    PitchShifter pitchShifter;
    KillSwitch killSwitch;
    CabinetStage cabinet;
    ParametricEqualiser equaliser;
    StereoWidener widener;
    Chorus chorus;
    Phaser phaser;
    Flanger flanger;
    Tremolo tremolo;
    DelayStage delay;
    ReverbStage reverb;
    Looper looper;
    Metronome metronome;
    Limiter limiter;
    AnalysisFeed analysisFeed;
    LooperCommandQueue looperCommands;

    double lastCoefficientSampleRate = 0.0;
    std::atomic<bool> toneStackAndCabinetSkipped{false};
    std::atomic<bool> modelSoundSkipped{false};
};
