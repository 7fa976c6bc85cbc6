#pragma once

#include "../ProcessorTestSupport.h"
#include "processor/chain/ChainContext.h"

#include <cmath>
#include <functional>

namespace orvel::test
{
/// Runs one stage alone: parameters live in a processor's tree (set with set()), a snapshot is
/// read for every 128-sample block and the context says `channels` outputs at `rate`.
struct StageRunner
{
    TarnAudioProcessor processor;
    ParameterSnapshot snapshot{processor.parameters};
    float rate = 48000.0f;
    int channels = 2;
    double tempoBpm = 120.0;
    bool hostPlaying = true;

    void set(const char* id, float plainValue) { setParameter(processor, id, plainValue); }
    /// Stores a value as automation could, without snapping to the parameter's steps.
    void setRaw(const char* id, float value) { processor.parameters.getRawParameterValue(id)->store(value); }

    juce::dsp::ProcessSpec spec(int maxBlock = 128) const { return {rate, (juce::uint32) maxBlock, 2}; }

    /// `beforeProcess` runs after the context is filled (e.g. a coefficient update).
    template <typename Stage>
    Signal run(Stage& stage, const Signal& input,
               const std::function<void(Stage&, const ChainContext&)>& beforeProcess = {})
    {
        const auto length = (int) input[0].size();
        Signal output = input;
        juce::AudioBuffer<float> buffer(2, 128);
        for (int start = 0; start < length; start += 128)
        {
            const auto n = std::min(128, length - start);
            snapshot.read();
            ChainContext context{snapshot};
            context.sampleRate = rate;
            context.numSamples = n;
            context.numInputs = context.numOutputs = channels;
            context.tempoBpm = tempoBpm;
            context.hostPlaying = hostPlaying;
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input[(size_t) ch].data() + start, n);
            if (beforeProcess)
                beforeProcess(stage, context);
            stage.process(buffer, context);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(buffer.getReadPointer(ch), n, output[(size_t) ch].data() + start);
        }
        return output;
    }
};

/// A sine of `hz` at `rate` on both channels.
inline Signal sine(double hz, double rate, int length, float amplitude = 0.5f)
{
    Signal signal(2, std::vector<float>((size_t) length));
    for (int i = 0; i < length; ++i)
        signal[0][(size_t) i] = signal[1][(size_t) i] =
            amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    return signal;
}

/// Amplitude of the `hz` component of x[from, to) (a whole number of periods is best).
inline double amplitudeAt(const std::vector<float>& x, double hz, double rate, int from, int to)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * hz * i / rate;
        re += x[(size_t) i] * std::cos(phase);
        im += x[(size_t) i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / (to - from);
}
} // namespace orvel::test
