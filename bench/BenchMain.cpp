#include <benchmark/benchmark.h>

#include <cstdio>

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
