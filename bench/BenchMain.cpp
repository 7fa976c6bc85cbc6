#include <benchmark/benchmark.h>
#include <cstdio>

#if ORVEL_BENCH_WITH_JUCE
#include <juce_events/juce_events.h>
#endif

int main(int argc, char** argv)
{
    std::printf("Instruction-set baseline: %s (AVX2 %s, FMA %s)\n", ORVEL_ISA_NAME,
#if defined(__AVX2__)
                "on",
#else
                "off",
#endif
#if defined(__FMA__)
                "on"
#else
                "off"
#endif
    );
#if ORVEL_BENCH_WITH_JUCE
    // The processor benchmarks need JUCE's message manager; it lives exactly as long as main,
    // so JUCE's own shutdown runs before static destruction begins.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
