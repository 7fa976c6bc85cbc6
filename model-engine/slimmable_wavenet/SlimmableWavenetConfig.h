#pragma once

#include "core/ModelConfig.h"

#include <cstddef>
#include <nlohmann/json.hpp>

namespace nam
{
class ModelCost;
}

namespace nam::slimmable_wavenet
{
/// A WaveNet configuration in which some layer array asks to be slimmed ("slimmable" with the
/// method "slice_channels_uniform"). Parsing is left to create().
class SlimmableWavenetConfig : public ModelConfig
{
public:
    SlimmableWavenetConfig(nlohmann::json config, double sampleRate);

    /// Parses the WaveNet configuration (the "model" object when there is one, else the whole
    /// configuration) with all its checks, reads every array's allowed widths and builds a
    /// SlimmableWavenet running at full width. Throws std::runtime_error naming the problem.
    std::unique_ptr<DSP> create(std::vector<float>&& weights, double sampleRate) override;

private:
    nlohmann::json config;
    double sampleRate;
};

/// Adds to cost what the model create() builds from config (with weightCount weights, expecting
/// sampleRate) holds once prepared for the runtime's blocks: the full-width WaveNet (its
/// conditioning model included), the full weight list beside it and the conditioning model's
/// description; and, as a level switch builds the next level's WaveNet beside the running one,
/// a second such WaveNet at its largest for any width; with one WaveNet's work, warm-up and
/// channels. Throws where building the
/// full-width model would be refused, after adding what is built before that.
void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost);

} // namespace nam::slimmable_wavenet
