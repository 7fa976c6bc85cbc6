#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace orvel::test
{
/// Signals as [channel][frame].
using Signal = std::vector<std::vector<double>>;

/// Independent double-precision forward pass of a WaveNet model document over a whole signal
/// from silence, in plain loops. Reads its own weights from the document; throws
/// std::runtime_error when the weights do not match the configuration exactly.
/// A "condition_dsp" must itself be a WaveNet document.
Signal referenceWaveNet(const nlohmann::json& model, const Signal& input);

} // namespace orvel::test
