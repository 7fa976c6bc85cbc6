#include "kernels/KernelDispatch.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if ORVEL_BENCH_WITH_JUCE
#include <juce_events/juce_events.h>
#endif

namespace
{
// ORVEL_KERNELS=<variant name> runs every benchmark on that kernel variant (most players' machines
// have no AVX-512); false when it names none or this CPU cannot run it.
bool useWantedKernels()
{
    const char* wanted = std::getenv("ORVEL_KERNELS");
    if (!wanted || !*wanted)
        return true;
    for (auto v : nam::kernels::kAllVariants)
        if (std::strcmp(wanted, nam::kernels::variantName(v)) == 0)
            return nam::kernels::useVariant(v);
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (!useWantedKernels())
    {
        std::fprintf(stderr, "ORVEL_KERNELS names no kernel variant this CPU can run\n");
        return 1;
    }
    // The variant benchmarks pick their own kernels; the others run on the one chosen here.
    std::printf("Instruction-set baseline: %s; kernels in use: %s\n", ORVEL_ISA_NAME,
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
