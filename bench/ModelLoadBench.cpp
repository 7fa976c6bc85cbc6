// Loading models of real shape as the model slot does (text to a model reset and warmed up for the
// runtime's blocks), with the figures the loader checks against its limits as counters: memory in
// MB, work per second, warm-up samples and warm-up work, and the smallest headroom under a limit
// (limit / figure). Also the estimate alone, the part of a load that costing the model adds.
#include "RealShapedModels.h"
#include "core/ModelCost.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <string>

namespace
{
using Maker = nlohmann::json (*)();
using orvel::test::costOf;

void loadRealShaped(benchmark::State& state, Maker make)
{
    const nlohmann::json model = make();
    const std::string text = model.dump();
    for (auto _ : state)
    {
        nam::ModelData data;
        nam::readModelDataFromText(text, data);
        auto built = nam::createModel(std::move(data));
        built->reset(48000.0, nam::limits::kPreparedBlockSize);
        benchmark::DoNotOptimize(built.get());
    }
    const auto cost = costOf(model);
    state.counters["memory_MB"] = cost.memoryBytes / 1e6;
    state.counters["work_per_s"] = cost.workPerSecond;
    state.counters["warm_up"] = cost.warmUpSamples;
    state.counters["warm_up_work"] = cost.warmUpWork;
    state.counters["headroom"] = std::min(
        {nam::limits::kMaxModelMemoryBytes / cost.memoryBytes, nam::limits::kMaxWorkPerSecond / cost.workPerSecond,
         cost.warmUpSamples > 0 ? nam::limits::kMaxWarmUpSamples / cost.warmUpSamples : 1e9,
         cost.warmUpWork > 0 ? nam::limits::kMaxWarmUpWork / cost.warmUpWork : 1e9});
}

void estimateRealShaped(benchmark::State& state, Maker make)
{
    const nlohmann::json model = make();
    for (auto _ : state)
        benchmark::DoNotOptimize(costOf(model).memoryBytes);
}

nlohmann::json standardWaveNet()
{
    return orvel::test::waveNetDocument(orvel::test::waveNetSize(16));
}
nlohmann::json conditionedWaveNet()
{
    return orvel::test::waveNetWithConditionModel();
}
nlohmann::json slimmableContainer()
{
    return orvel::test::containerOfSlimmableWaveNets();
}
nlohmann::json impulseResponse8192()
{
    return orvel::test::linearImpulseResponse(8192);
}
nlohmann::json impulseResponse48000()
{
    return orvel::test::linearImpulseResponse(48000);
}
nlohmann::json lstm2x24()
{
    return orvel::test::lstmDocument(2, 24);
}
nlohmann::json convNet16()
{
    return orvel::test::convNetDocument(16);
}
} // namespace

#define ORVEL_REAL_SHAPED(name)                                                                                        \
    BENCHMARK_CAPTURE(loadRealShaped, name, &name)->Unit(benchmark::kMillisecond);                                     \
    BENCHMARK_CAPTURE(estimateRealShaped, name, &name)->Unit(benchmark::kMicrosecond)

ORVEL_REAL_SHAPED(standardWaveNet);
ORVEL_REAL_SHAPED(conditionedWaveNet);
ORVEL_REAL_SHAPED(slimmableContainer);
ORVEL_REAL_SHAPED(impulseResponse8192);
ORVEL_REAL_SHAPED(impulseResponse48000);
ORVEL_REAL_SHAPED(lstm2x24);
ORVEL_REAL_SHAPED(convNet16);
