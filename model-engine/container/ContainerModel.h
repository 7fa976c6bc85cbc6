#pragma once

#include "core/DSP.h"
#include "core/SlimmableModel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace nam::container
{
/// One complete model of a container and the largest slim level it serves.
struct Submodel
{
    double maxValue = 0.0;
    std::unique_ptr<DSP> model;
};

/// Holds several complete models of increasing size and runs exactly one of them: the first
/// whose max value is above the slim level (the last one after construction).
///
/// The container has its submodels' channel counts (all equal, 1 or 2 each way) and hands the
/// caller's channel pointers to the active submodel unchanged.
class ContainerModel : public DSP, public SlimmableModel
{
public:
    /// Largest submodel sample rate accepted (four times the highest host rate).
    static constexpr double kMaxSampleRate = 768000.0;

    /// Checks, in order: at least one submodel; strictly ascending max values; the last at
    /// least 1.0; each submodel's expected sample rate at most kMaxSampleRate and equal to
    /// expectedSampleRate, or either of them -1; equal channel counts of 1 or 2 each way.
    /// Throws std::runtime_error otherwise.
    ContainerModel(std::vector<Submodel> submodels, double expectedSampleRate);

    /// Forward to the active submodel. process takes no lock and allocates nothing.
    void warmUp() override;
    void process(float** input, float** output, int numFrames) override;
    int getWarmUpSampleCount() const override;

    /// Records the rate and block size, then resets (and so warms up) the active submodel only.
    void reset(double sampleRate, int maxBlockSize) override;
    void setWarmUpOnReset(bool warmUpOnReset) override;

    /// Resets the chosen submodel, then makes it active. When a process call on another thread
    /// may still be running that submodel (it was active until a recent switch), waits for the
    /// call to end first, so a running submodel is never reset under it.
    void setSlimLevel(double level) override;
    std::vector<double> getSlimLevels() const override;

    /// Index of the first submodel whose max value is above level; the last when none is.
    size_t indexForLevel(double level) const noexcept;
    size_t activeIndex() const noexcept { return active.load(); }
    size_t numSubmodels() const noexcept { return submodels.size(); }
    const DSP& getSubmodel(size_t index) const { return *submodels.at(index).model; }

    /// What the constructor checks of a submodel.
    struct SubmodelFacts
    {
        double maxValue;
        bool present; ///< it holds a model
        double expectedSampleRate;
        int inChannels, outChannels;
    };
    /// The constructor's checks (see there) on submodels described by facts; throws as it does.
    static void checkSubmodelFacts(const std::vector<SubmodelFacts>& facts, double expectedSampleRate);

    /// Tests only: called on the switching thread each time a switch waits for a process call
    /// that still runs the submodel it is about to reset.
    std::function<void()> whileSwitchWaits;

private:
    struct ChannelCounts
    {
        int in, out;
    };
    static ChannelCounts checkSubmodels(const std::vector<Submodel>& submodels, double expectedSampleRate);
    ContainerModel(ChannelCounts counts, std::vector<Submodel>&& submodels, double expectedSampleRate);

    std::vector<Submodel> submodels;
    std::atomic<uint64_t> active{0};
    // The submodel a process call is running, kNone when none is; lets a switch avoid
    // resetting a submodel under a running call.
    static constexpr int64_t kNone = -1;
    std::atomic<int64_t> inUse{kNone};
    std::mutex switchMutex;
};

} // namespace nam::container
