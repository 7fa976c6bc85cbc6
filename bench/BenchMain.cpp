#include "kernels/KernelDispatch.h"

#include <benchmark/benchmark.h>
#include <cstdio>

#if ORVEL_BENCH_WITH_JUCE
#include <juce_events/juce_events.h>
#endif

int main(int argc, char** argv)
{
    // The variant benchmarks pick their own kernels; the others run on the one the CPU gets.
    std::printf("Instruction-set baseline: %s; kernels chosen for this CPU: %s\n", ORVEL_ISA_NAME,
                nam::kernels::variantName(nam::kernels::activeVariant()));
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
