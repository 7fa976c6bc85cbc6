#pragma once

#include "processor/chain/ChainContext.h"

#include <atomic>
#include <cstdint>
#include <juce_dsp/juce_dsp.h>

/// Stage 22, the one-loop looper (up to 60 s): record, play, overdub, stop and clear.
///
/// Commands arrive from the editor through `LooperCommandQueue`, drained at the start of every
/// sub-block into `applyCommand`; only commands change the state. The loop buffer is sized in
/// `prepare` (channels x int(sr x 60)) and never on the audio thread. The editor reads the state
/// and length through the snapshots published at stage 26.
class Looper
{
public:
    /// The editor's looper buttons; values are part of the command protocol.
    enum class Command : std::int32_t
    {
        record = 0,
        play = 1,
        stop = 2,
        clear = 3
    };

    enum class State : std::int32_t
    {
        idle = 0,
        recording = 1,
        playing = 2,
        overdubbing = 3
    };

    /// Setup (allocates): sizes the loop buffer to spec.numChannels x int(sr x 60), cleared, and
    /// forgets any loop (positions, length and snapshots 0, state idle).
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Forgets the loop: state idle, positions and length 0 (the buffer keeps its size).
    void reset() noexcept;

    /// Real time (or while not processing): applies one command; values outside 0 .. 3 are ignored.
    void applyCommand(int command) noexcept;

    /// Real time: records into, plays or overdubs the loop over one sub-block, in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Real time, stage 26: publishes the state and the loop length for the editor.
    void publishSnapshots() noexcept;

    /// Any thread: the published snapshots.
    State getStateSnapshot() const noexcept { return (State) looperStateSnapshot.load(); }
    int getLengthSnapshot() const noexcept { return looperLengthSnapshot.load(); }
    /// Any thread: the snapshot is playing or overdubbing / recording or overdubbing.
    bool isPlaying() const noexcept
    {
        const auto state = getStateSnapshot();
        return state == State::playing || state == State::overdubbing;
    }
    bool isRecording() const noexcept
    {
        const auto state = getStateSnapshot();
        return state == State::recording || state == State::overdubbing;
    }

    /// Audio thread (or tests while not processing): the live values.
    State getState() const noexcept { return looperState; }
    int getLength() const noexcept { return looperLength; }
    /// Loop capacity in samples (int(sr x 60)).
    int getCapacity() const noexcept { return looperBuffer.getNumSamples(); }

private:
    void record(juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept;
    void play(juce::AudioBuffer<float>& buffer, int channels, int numSamples, float level) noexcept;
    void overdub(juce::AudioBuffer<float>& buffer, int channels, int numSamples, float level) noexcept;

    State looperState = State::idle;
    juce::AudioBuffer<float> looperBuffer;
    int looperRecordPos = 0;
    int looperLength = 0;
    int looperPlayPos = 0;

    std::atomic<std::int32_t> looperStateSnapshot{0};
    std::atomic<std::int32_t> looperLengthSnapshot{0};
};
