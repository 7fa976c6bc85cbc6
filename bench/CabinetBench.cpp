// The cabinet stage alone at 48 kHz, stereo, block 128: two different 200 ms impulse responses
// (9600 samples, 2 channels) in slots A and B, blended half and half with an alignment delay, so
// both convolutions, both alignment lines, the cut filters and the pan run.
// Counters: ns_per_sample (per stereo frame) and rtf_48k = processing time / audio time.

#include "RealTimeCounters.h"
#include "processor/TarnAudioProcessor.h"
#include "processor/stages/CabinetStage.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <random>

namespace
{
constexpr double kRate = 48000.0;

juce::AudioBuffer<float> decayingNoise(int length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    juce::AudioBuffer<float> response(2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            response.setSample(ch, i, noise(random) * std::exp(-5.0f * (float) i / (float) length));
    return response;
}

void BM_CabinetStage(benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto block = (int) state.range(0);

    TarnAudioProcessor processor;
    for (const auto& [id, value] : {std::pair{"cabBlend", 0.5f}, std::pair{"cabAlignDelayMs", 0.7f}})
        if (auto* parameter = processor.parameters.getParameter(id))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    ParameterSnapshot snapshot(processor.parameters);
    snapshot.read();

    CabinetStage stage;
    stage.loadBeforePrepare(0, decayingNoise(9600, 1), kRate, true);
    stage.loadBeforePrepare(1, decayingNoise(9600, 2), kRate, true);
    stage.prepare({kRate, (juce::uint32) block, 2});
    if (stage.getCurrentIrSize(0) != 9600 || stage.getCurrentIrSize(1) != 9600)
    {
        state.SkipWithError("the responses did not reach the convolutions");
        return;
    }

    ChainContext context{snapshot};
    context.sampleRate = (float) kRate;
    context.numSamples = block;
    context.numInputs = context.numOutputs = 2;
    stage.updateCutFilters(context, true);

    juce::AudioBuffer<float> buffer(2, block), source(2, block);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample(ch, i, noise(random));

    orvel::bench::timeRealTime(state, block, kRate,
                               [&]
                               {
                                   buffer.makeCopyOf(source, true);
                                   stage.process(buffer, context);
                                   benchmark::DoNotOptimize(buffer.getReadPointer(0));
                               });
    state.SetLabel("two 200 ms stereo responses");
}

BENCHMARK(BM_CabinetStage)->Arg(128)->ArgName("block")->Unit(benchmark::kMicrosecond);
} // namespace
