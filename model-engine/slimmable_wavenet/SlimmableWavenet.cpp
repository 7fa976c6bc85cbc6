#include "slimmable_wavenet/SlimmableWavenet.h"

#include "core/ModelLoader.h"
#include "slimmable_wavenet/WidthSlicing.h"
#include "wavenet/WaveNet.h"

#include <stdexcept>
#include <thread>

namespace nam::slimmable_wavenet
{
namespace
{
int outputChannelsOf(const std::vector<wavenet::LayerArrayParams>& arrays)
{
    if (arrays.empty())
        throw std::runtime_error("WaveNet requires at least one layer array");
    return arrays.back().headSize;
}

// Takes ownership of whatever the slot holds.
std::unique_ptr<SlimmableWavenet::StagedSlimModel> take(std::atomic<SlimmableWavenet::StagedSlimModel*>& slot) noexcept
{
    return std::unique_ptr<SlimmableWavenet::StagedSlimModel>(slot.exchange(nullptr, std::memory_order_acq_rel));
}
} // namespace

SlimmableWavenet::SlimmableWavenet(std::vector<wavenet::LayerArrayParams> arrays, std::vector<std::vector<int>> allowed,
                                   int inChannels_, float headScale_, bool withHead_, nlohmann::json conditioning_,
                                   std::vector<float> weights_, double expectedRate)
    : DSP(inChannels_, outputChannelsOf(arrays), expectedRate), layerArrayParams(std::move(arrays)),
      allowedChannels(std::move(allowed)), inChannels(inChannels_), headScale(headScale_), withHead(withHead_),
      conditioning(std::move(conditioning_)), weights(std::move(weights_))
{
    if (allowedChannels.size() != layerArrayParams.size())
        throw std::runtime_error("SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
    if (allowedChannels.empty())
        throw std::runtime_error("SlimmableWavenet: at least one layer array must have allowed_channels");
    bool any = false;
    for (size_t a = 0; a < allowedChannels.size(); ++a)
    {
        const auto& list = allowedChannels[a];
        if (list.empty())
            continue;
        any = true;
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i] <= list[i - 1])
                throw std::runtime_error("SlimmableWavenet: allowed_channels must be sorted ascending");
        if (list.back() != layerArrayParams[a].channels)
            throw std::runtime_error(
                "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array");
    }
    if (!any)
        throw std::runtime_error("SlimmableWavenet: at least one layer array must have allowed_channels");
    if (withHead)
        throw std::runtime_error("SlimmableWavenet: post-stack head is not supported");

    std::vector<int> full;
    for (const auto& p : layerArrayParams)
        full.push_back(p.channels);
    applyModel(full);
    // Narrowing keeps every kernel size and dilation, so every level needs the same warm-up.
    warmUpSamples = active->model->getWarmUpSampleCount();
}

SlimmableWavenet::~SlimmableWavenet()
{
    take(staged);
    take(retired);
}

std::unique_ptr<DSP> SlimmableWavenet::buildModel(const std::vector<int>& widths) const
{
    bool fullWidth = widths.size() == layerArrayParams.size();
    for (size_t a = 0; fullWidth && a < widths.size(); ++a)
        fullWidth = widths[a] == layerArrayParams[a].channels;

    std::vector<wavenet::LayerArrayParams> params;
    std::vector<float> modelWeights;
    if (fullWidth)
    {
        params = layerArrayParams;
        modelWeights = weights;
    }
    else
    {
        // sliceWeights refuses what cannot be narrowed and range-checks the narrowed sizes
        // before it allocates.
        modelWeights = sliceWeights(layerArrayParams, weights, widths);
        params = sliceLayerArrayParams(layerArrayParams, widths);
    }
    std::unique_ptr<DSP> conditionModel;
    if (!conditioning.is_null())
        conditionModel = createModelFromJson(conditioning);
    const double rate = resetRate > 0.0 ? resetRate : expectedSampleRate;
    auto model = std::make_unique<wavenet::WaveNet>(inChannels, params, headScale, withHead, std::nullopt,
                                                    std::move(modelWeights), std::move(conditionModel), rate);
    model->setWarmUpOnReset(warmUpOnReset);
    return model;
}

void SlimmableWavenet::sizeNewModel(DSP& model) const
{
    if (resetBlockSize > 0)
        model.reset(resetRate, resetBlockSize); // warms up when its flag is set
    else if (maxBlockSize > 0)
        model.setMaxBlockSize(maxBlockSize);
}

void SlimmableWavenet::applyModel(const std::vector<int>& widths)
{
    if (active && active->channels == widths)
        return;
    clearStaged();
    auto record = std::make_unique<StagedSlimModel>();
    record->model = buildModel(widths);
    record->channels = widths;
    sizeNewModel(*record->model);
    active = std::move(record);
    runningChannels = widths;
}

void SlimmableWavenet::clearStaged() noexcept
{
    take(staged);
}

void SlimmableWavenet::settleAdoption() noexcept
{
    if (stagedChannels.empty())
        return;
    // process took what was staged. It parks the model it replaced as its last store, so wait
    // for that store (a few instructions away) before the parked model may be freed.
    while (retired.load(std::memory_order_acquire) == nullptr)
        std::this_thread::yield();
    runningChannels = stagedChannels;
    stagedChannels.clear();
}

void SlimmableWavenet::freeRetired() noexcept
{
    take(retired);
}

void SlimmableWavenet::process(float** input, float** output, int numFrames)
{
    // Adopt only while the retired slot is empty: then the replaced model can be parked there
    // and is freed by the next control call, never here. Only this thread fills the slot, so
    // it cannot fill up between the check and the store.
    if (retired.load(std::memory_order_acquire) == nullptr)
        if (StagedSlimModel* next = staged.exchange(nullptr, std::memory_order_acq_rel))
        {
            StagedSlimModel* previous = active.release();
            active.reset(next);
            retired.store(previous, std::memory_order_release);
        }
    active->model->process(input, output, numFrames);
}

void SlimmableWavenet::warmUp()
{
    std::lock_guard<std::mutex> lock(controlMutex);
    active->model->warmUp();
    if (StagedSlimModel* s = staged.load(std::memory_order_acquire))
        s->model->warmUp();
}

int SlimmableWavenet::getWarmUpSampleCount() const
{
    return warmUpSamples;
}

void SlimmableWavenet::reset(double sampleRate, int newMaxBlockSize)
{
    std::lock_guard<std::mutex> lock(controlMutex);
    if (staged.load(std::memory_order_acquire) == nullptr)
        settleAdoption();
    freeRetired();
    resetSampleRate = sampleRate;
    resetSampleRatePresent = true;
    DSP::setMaxBlockSize(newMaxBlockSize);
    resetRate = sampleRate;
    resetBlockSize = newMaxBlockSize;
    active->model->reset(sampleRate, newMaxBlockSize);
    if (StagedSlimModel* s = staged.load(std::memory_order_acquire))
        s->model->reset(sampleRate, newMaxBlockSize);
}

void SlimmableWavenet::setWarmUpOnReset(bool flag)
{
    std::lock_guard<std::mutex> lock(controlMutex);
    DSP::setWarmUpOnReset(flag);
    active->model->setWarmUpOnReset(flag);
    if (StagedSlimModel* s = staged.load(std::memory_order_acquire))
        s->model->setWarmUpOnReset(flag);
}

void SlimmableWavenet::setMaxBlockSize(int newMaxBlockSize)
{
    std::lock_guard<std::mutex> lock(controlMutex);
    active->model->setMaxBlockSize(newMaxBlockSize);
    if (StagedSlimModel* s = staged.load(std::memory_order_acquire))
        s->model->setMaxBlockSize(newMaxBlockSize);
    DSP::setMaxBlockSize(newMaxBlockSize);
}

void SlimmableWavenet::setSlimLevel(double level)
{
    std::lock_guard<std::mutex> lock(controlMutex);
    const std::vector<int> widths = channelsForLevel(level);

    // The staged slot is emptied before the widths are compared: with nothing staged, process
    // cannot adopt between the comparison and the staging below. (Comparing first lost a switch
    // back to the active widths whenever process adopted the staged model in between.) Which
    // widths run is known from what this side staged, not read from the audio thread's record.
    std::unique_ptr<StagedSlimModel> pending = take(staged);
    if (!pending)
        settleAdoption();
    stagedChannels.clear();
    freeRetired();

    const bool alreadyRunning = runningChannels == widths;
    if (afterRunningWidthsKnown)
        afterRunningWidthsKnown();
    if (alreadyRunning)
        return; // a model staged for other widths is dropped with `pending`

    if (!pending || pending->channels != widths)
    {
        pending = std::make_unique<StagedSlimModel>();
        pending->model = buildModel(widths);
        pending->channels = widths;
        sizeNewModel(*pending->model);
    }
    stagedChannels = widths;
    staged.store(pending.release(), std::memory_order_release);
}

std::vector<double> SlimmableWavenet::getSlimLevels() const
{
    return slimLevels(allowedChannels);
}

std::vector<int> SlimmableWavenet::channelsForLevel(double level) const
{
    return slimmable_wavenet::channelsForLevel(layerArrayParams, allowedChannels, level);
}

const std::vector<int>& SlimmableWavenet::getCurrentChannels() const noexcept
{
    return active->channels;
}

const DSP& SlimmableWavenet::getActiveModel() const noexcept
{
    return *active->model;
}

const DSP* SlimmableWavenet::getStagedModel() const noexcept
{
    const StagedSlimModel* s = staged.load(std::memory_order_acquire);
    return s ? s->model.get() : nullptr;
}

} // namespace nam::slimmable_wavenet
