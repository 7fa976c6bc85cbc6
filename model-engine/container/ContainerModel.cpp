/*
 * Runs one of several complete models, chosen by slim level, and switches between them while audio
 * may be running on another thread. The constructor checks the submodels through checkSubmodels
 * before the DSP base is built with their channel counts, and makes the last submodel active.
 * process publishes the submodel it runs in inUse. setSlimLevel, under switchMutex, waits until
 * inUse no longer names its target, resets the target with the recorded rate and block size, and
 * only then stores it as active. reset takes the same mutex, so a switch reads a rate and block
 * size that are not half-updated.
 */
#include "container/ContainerModel.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace nam::container
{
void ContainerModel::checkSubmodelFacts(const std::vector<SubmodelFacts>& list, double rate)
{
    if (list.empty())
        throw std::runtime_error("ContainerModel: no submodels provided");
    for (const auto& s : list)
        if (!s.present)
            throw std::runtime_error("ContainerModel: a submodel holds no model");
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i - 1].maxValue >= list[i].maxValue)
            throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
    // Written as a negation so that a NaN max value is refused as well.
    if (!(list.back().maxValue >= 1.0))
        throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
    for (const auto& s : list)
    {
        const double r = s.expectedSampleRate;
        // A nested model's rate sets its warm-up length (half a second for an LSTM): an absurd
        // one would stall the loading thread for billions of samples, whatever the outer rate.
        if (!(r <= kMaxSampleRate))
        {
            std::ostringstream text;
            text << "ContainerModel: submodel sample rate " << r << " is above " << kMaxSampleRate << " Hz";
            throw std::runtime_error(text.str());
        }
        // -1 on either side is accepted against any rate; for example, a container at 48000 with a
        // submodel at 44100 throws.
        if (!(r == rate || r == -1.0 || rate == -1.0))
        {
            std::ostringstream text;
            text << "ContainerModel: submodel sample rate mismatch (expected " << rate << ", got " << r << ")";
            throw std::runtime_error(text.str());
        }
    }

    // The owner supplies only the container's channels, and the container passes its pointers
    // through unchanged: a submodel with other counts would read or write channels nobody gave.
    for (const auto& s : list)
    {
        if (s.inChannels != list.front().inChannels || s.outChannels != list.front().outChannels)
            throw std::runtime_error("ContainerModel: submodels must all have the same channel counts");
        // Only the first submodel's counts need the range check against the owner's two channels,
        // since all counts are already equal; it is still applied to every submodel.
        if (s.inChannels > 2 || s.outChannels > 2)
            throw std::runtime_error("ContainerModel: submodels must have 1 or 2 input and output channels");
    }
}

// A missing model gives present=false with rate -1 and zero channels. The presence check runs
// first, so these placeholder values are never judged.
ContainerModel::ChannelCounts ContainerModel::checkSubmodels(const std::vector<Submodel>& list, double rate)
{
    std::vector<SubmodelFacts> facts;
    facts.reserve(list.size());
    for (const auto& s : list)
        facts.push_back({s.maxValue, s.model != nullptr, s.model ? s.model->getExpectedSampleRate() : -1.0,
                         s.model ? s.model->getInputChannels() : 0, s.model ? s.model->getOutputChannels() : 0});
    checkSubmodelFacts(facts, rate);
    return {facts.front().inChannels, facts.front().outChannels};
}

// The delegate takes the list by rvalue reference, so checkSubmodels reads it fully before the
// member is move-constructed from it.
ContainerModel::ContainerModel(std::vector<Submodel> list, double expectedRate)
    : ContainerModel(checkSubmodels(list, expectedRate), std::move(list), expectedRate)
{
}

ContainerModel::ContainerModel(ChannelCounts counts, std::vector<Submodel>&& list, double expectedRate)
    : DSP(counts.in, counts.out, expectedRate), submodels(std::move(list))
{
    // Starts on the last submodel, the one whose max value is at least 1.0.
    active.store(submodels.size() - 1);
}

void ContainerModel::warmUp()
{
    submodels[active.load()].model->warmUp();
}

void ContainerModel::process(float** input, float** output, int numFrames)
{
    // Announce the submodel before using it, then confirm it is still the active one: a switch
    // that made it inactive in between will see the announcement before it resets it.
    uint64_t index = active.load();
    // If a switch changes active between the store and the re-read, the loop announces the new
    // index and confirms again.
    for (;;)
    {
        inUse.store((int64_t) index);
        const uint64_t again = active.load();
        if (again == index)
            break;
        index = again;
    }
    // A switch targeting this index waits until inUse is cleared just after this call returns.
    submodels[index].model->process(input, output, numFrames);
    inUse.store(kNone);
}

int ContainerModel::getWarmUpSampleCount() const
{
    return submodels[active.load()].model->getWarmUpSampleCount();
}

void ContainerModel::reset(double sampleRate, int newMaxBlockSize)
{
    // Holding switchMutex keeps a concurrent switch from reading the rate and block size while
    // they change.
    std::lock_guard<std::mutex> lock(switchMutex);
    resetSampleRate = sampleRate;
    resetSampleRatePresent = true;
    setMaxBlockSize(newMaxBlockSize);
    // Only the active submodel is reset now; any other is reset when a switch chooses it.
    submodels[active.load()].model->reset(sampleRate, newMaxBlockSize);
}

void ContainerModel::setWarmUpOnReset(bool value)
{
    DSP::setWarmUpOnReset(value);
    // Applied to every submodel, so the reset done by a later switch follows the same setting.
    for (auto& s : submodels)
        s.model->setWarmUpOnReset(value);
}

void ContainerModel::setSlimLevel(double level)
{
    const size_t index = indexForLevel(level);
    // Lock-free early return when the level maps to the submodel already running.
    if (index == active.load())
        return;

    std::lock_guard<std::mutex> lock(switchMutex);
    // Checked again under the lock, because another switch may have made this index active in the
    // meantime.
    if (index == active.load())
        return;
    // Only the target is waited for. A process call still on the old submodel keeps running, since
    // nothing resets that one.
    while (inUse.load() == (int64_t) index)
    {
        if (whileSwitchWaits)
            whileSwitchWaits();
        std::this_thread::yield();
    }
    // Before any reset, the submodel is prepared at the container's expected rate.
    const double rate = resetSampleRatePresent ? resetSampleRate : expectedSampleRate;
    submodels[index].model->reset(rate, maxBlockSize);
    // Stored only after the reset, so process cannot pick up a submodel that is halfway through
    // its reset.
    active.store(index);
}

std::vector<double> ContainerModel::getSlimLevels() const
{
    std::vector<double> levels;
    // The last max value is left out because that submodel serves every level above the one
    // before; max values 0.3, 0.6, 1.0 give levels {0.3, 0.6}.
    for (size_t i = 0; i + 1 < submodels.size(); ++i)
        levels.push_back(submodels[i].maxValue);
    return levels;
}

size_t ContainerModel::indexForLevel(double level) const noexcept
{
    // The comparison is strict: with max values 0.5 and 1.0, level 0.49 picks index 0, level 0.5
    // picks index 1, and level 2.0 matches none and falls to the last.
    for (size_t i = 0; i < submodels.size(); ++i)
        if (submodels[i].maxValue > level)
            return i;
    return submodels.size() - 1;
}

} // namespace nam::container
