#pragma once

#include "core/DSP.h"

#include <memory>
#include <vector>

namespace nam
{
/// An architecture's parsed configuration; create() builds the model from the flat weights.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    /// Consumes the weights. Throws when their number does not fit the configuration.
    virtual std::unique_ptr<DSP> create(std::vector<float>&& weights, double sampleRate) = 0;
};

} // namespace nam
