/*
 * Records, loops and overdubs up to 60 seconds of audio in a preallocated buffer. applyCommand
 * moves a small state machine between idle, recording, playing and overdubbing. process performs
 * the current state's work for each sub-block on the audio thread, and publishSnapshots copies the
 * state and length into atomics for other threads to read.
 */
#include "processor/stages/Looper.h"

#include "processor/stages/StageMath.h"

#include <cmath>

void Looper::prepare(const juce::dsp::ProcessSpec& spec)
{
    const auto channels = juce::jmax(1, (int) spec.numChannels);
    const auto capacity = juce::jmax(1, (int) (spec.sampleRate * 60.0));
    // Allocates once, for 60 s at the prepared rate, with at least one channel and one sample;
    // recording only fills this space and never resizes it.
    looperBuffer.setSize(channels, capacity, false, false, true);
    looperBuffer.clear();
    reset();
    looperStateSnapshot.store(0);
    looperLengthSnapshot.store(0);
}

void Looper::reset() noexcept
{
    looperState = State::idle;
    looperRecordPos = 0;
    looperLength = 0;
    looperPlayPos = 0;
}

void Looper::applyCommand(int command) noexcept
{
    switch (command)
    {
    case (int) Command::record:
        // Record while playing switches to overdubbing over the existing loop. From any other
        // state it starts a fresh recording at position 0.
        if (looperState == State::playing)
        {
            looperState = State::overdubbing;
        }
        else
        {
            looperLength = 0;
            looperRecordPos = 0;
            looperPlayPos = 0;
            looperState = State::recording;
        }
        break;
    case (int) Command::play:
        if (looperLength >= 1)
        {
            looperPlayPos = 0;
            looperState = State::playing;
        }
        break;
    case (int) Command::stop:
        // Only stopping a recording fixes the length; stopping playback or an overdub keeps the
        // loop for a later play.
        if (looperState == State::recording)
            looperLength = looperRecordPos;
        looperState = State::idle;
        break;
    case (int) Command::clear:
        reset();
        break;
    default:
        break;
    }
}

void Looper::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    const auto n = context.numSamples;
    const auto level = StageMath::decibelsToGain(context.params.value(ParameterIds::looperLevel));

    switch (looperState)
    {
    case State::recording:
        // Recording copies the input into the loop and leaves the buffer's audio unchanged.
        record(buffer, juce::jmin(context.numOutputs, looperBuffer.getNumChannels()), n);
        break;
    case State::playing:
    case State::overdubbing:
    {
        if (looperLength < 1)
            break;
        // Channel 0 always; channel 1 only when both the output and the loop have it.
        const auto channels = (context.numOutputs >= 2 && looperBuffer.getNumChannels() >= 2) ? 2 : 1;
        if (looperState == State::playing)
            play(buffer, channels, n, level);
        else
            overdub(buffer, channels, n, level);
        break;
    }
    case State::idle:
        break;
    }
}

void Looper::record(juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept
{
    // A recording that fills the buffer stays in the recording state but writes nothing more.
    const auto count = juce::jmin(numSamples, looperBuffer.getNumSamples() - looperRecordPos);
    // Example: with a 2,880,000-sample buffer at 48 kHz and looperRecordPos at 2,879,900, a
    // 128-sample sub-block writes only 100 samples; after that, count is 0.
    if (count > 0)
    {
        for (int ch = 0; ch < channels; ++ch)
            looperBuffer.copyFrom(ch, looperRecordPos, buffer, ch, 0, count);
        looperRecordPos += count;
    }
    looperLength = looperRecordPos;
}

void Looper::play(juce::AudioBuffer<float>& buffer, int channels, int numSamples, float level) noexcept
{
    if (looperPlayPos >= looperLength)
        looperPlayPos = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer(ch)[i] += level * looperBuffer.getSample(ch, looperPlayPos);
        if (++looperPlayPos >= looperLength)
            looperPlayPos = 0;
    }
}

void Looper::overdub(juce::AudioBuffer<float>& buffer, int channels, int numSamples, float level) noexcept
{
    if (looperPlayPos >= looperLength)
        looperPlayPos = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* loop = looperBuffer.getWritePointer(ch);
            auto& x = buffer.getWritePointer(ch)[i];
            // old is read before the write below, so the output hears the layer as it was. With
            // old 0.4 and silent input, the loop stores tanh(0.398) ≈ 0.378.
            const auto old = loop[looperPlayPos];
            const auto in = x;
            // Each pass saturates softly and fades the old layer a little.
            loop[looperPlayPos] = std::tanh(0.5f * in + 0.995f * old);
            // The output is the input plus the old layer at the looper level, passed through tanh
            // so it stays within -1 .. 1.
            x = std::tanh(old * level + in);
        }
        if (++looperPlayPos >= looperLength)
            looperPlayPos = 0;
    }
}

void Looper::publishSnapshots() noexcept
{
    // This runs separately from process, so readers see the values as of the last call.
    looperStateSnapshot.store((std::int32_t) looperState);
    looperLengthSnapshot.store(looperLength);
}
