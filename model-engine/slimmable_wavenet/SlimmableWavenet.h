#pragma once

#include "core/DSP.h"
#include "core/SlimmableModel.h"
#include "wavenet/LayerArrayParams.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace nam::slimmable_wavenet
{
/// A WaveNet whose slimmable layer arrays can run narrower than trained.
///
/// Holds the full configuration and weight list and runs an ordinary wavenet::WaveNet built
/// for the widths of the current slim level (full width after construction). A level change
/// builds the narrower WaveNet on the caller's thread and stages it; the next process call
/// adopts it.
///
/// Threads: process runs on one thread (the audio thread) and takes no lock, allocates
/// nothing and frees nothing: it takes the staged model with an atomic exchange and parks the
/// model it replaces, which the next setSlimLevel, reset or the destructor frees. Every other
/// call runs off the audio thread; they are serialised among themselves. reset, warmUp,
/// setMaxBlockSize and setWarmUpOnReset use the active model and so must not overlap process
/// (the runtime calls them before the model is published).
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    /// A model built for some widths.
    struct StagedSlimModel
    {
        std::shared_ptr<DSP> model;
        std::vector<int> channels;
    };

    /// allowed: one list per layer array, empty for an array that is not slimmable; a non-empty
    /// list ascends strictly and ends at the array's channels. Checks, in order (each a
    /// std::runtime_error): one list per array; at least one list; each non-empty list sorted
    /// and ending at the full channels; at least one non-empty list; no post-stack head. Then
    /// builds the full-width WaveNet (its checks and weight count check apply).
    /// conditioning: the "condition_dsp" model object, or null.
    SlimmableWavenet(std::vector<wavenet::LayerArrayParams> layerArrays, std::vector<std::vector<int>> allowed,
                     int inChannels, float headScale, bool withHead, nlohmann::json conditioning,
                     std::vector<float> weights, double expectedSampleRate);
    ~SlimmableWavenet() override;

    void warmUp() override;
    /// Adopts a staged model (an atomic exchange and pointer moves), then lets the active model
    /// process. numFrames as for the active WaveNet.
    void process(float** input, float** output, int numFrames) override;
    /// The active model's count (the same at every level).
    int getWarmUpSampleCount() const override;
    /// Records the rate and block size, then resets the active and the staged model with them.
    void reset(double sampleRate, int maxBlockSize) override;
    void setWarmUpOnReset(bool warmUpOnReset) override;
    /// Sizes the active and the staged model as well.
    void setMaxBlockSize(int maxBlockSize) override;

    /// Builds and stages the model for level (0 .. 1); nothing when level selects the active
    /// widths (a staged model is dropped) or the widths already staged. Throws what building
    /// throws (slicing refusals, WaveNet checks), leaving the active and staged models as they
    /// were. Allocates: never call on the audio thread.
    void setSlimLevel(double level) override;
    std::vector<double> getSlimLevels() const override;

    /// The widths that level selects, one per layer array.
    std::vector<int> channelsForLevel(double level) const;
    /// The widths of the active model (read on the processing thread or while it is idle).
    const std::vector<int>& getCurrentChannels() const noexcept;
    /// The active model (same condition as getCurrentChannels).
    const DSP& getActiveModel() const noexcept;
    /// The staged model, null when none waits (a snapshot; for inspection off the audio thread).
    const DSP* getStagedModel() const noexcept;

    /// Tests only: runs inside setSlimLevel once it has settled which widths run, before it
    /// decides what to stage (to force an adoption by process at that point).
    std::function<void()> afterRunningWidthsKnown;

private:
    std::unique_ptr<DSP> buildModel(const std::vector<int>& widths) const;
    void applyModel(const std::vector<int>& widths);
    void clearStaged() noexcept;
    void settleAdoption() noexcept;
    void freeRetired() noexcept;
    void sizeNewModel(DSP& model) const;

    std::vector<wavenet::LayerArrayParams> layerArrayParams;
    std::vector<std::vector<int>> allowedChannels;
    int inChannels;
    float headScale;
    bool withHead;
    nlohmann::json conditioning;
    std::vector<float> weights;

    // Ownership moves between these with release()/reset() around the atomics: the audio thread
    // moves a staged record into `active` and the record it replaces into `retired`; only the
    // other threads (under controlMutex) free what is staged or retired, and process adopts
    // only while `retired` is empty, so it never has to free anything itself.
    std::unique_ptr<StagedSlimModel> active;
    std::atomic<StagedSlimModel*> staged{nullptr};
    std::atomic<StagedSlimModel*> retired{nullptr};
    static_assert(std::atomic<StagedSlimModel*>::is_always_lock_free);

    // Control side (controlMutex): the widths that run once nothing is staged, and those staged
    // (empty when nothing is).
    std::vector<int> runningChannels;
    std::vector<int> stagedChannels;

    int warmUpSamples = 0;
    int resetBlockSize = 0;
    double resetRate = 0.0;
    mutable std::mutex controlMutex;
};

} // namespace nam::slimmable_wavenet
