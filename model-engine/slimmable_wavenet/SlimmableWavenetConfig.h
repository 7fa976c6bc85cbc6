#pragma once

#include "core/ModelConfig.h"

#include <nlohmann/json.hpp>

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

} // namespace nam::slimmable_wavenet
