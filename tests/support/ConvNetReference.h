#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvel::test
{
/// The shape of a ConvNet model as its "config" gives it.
struct ConvNetShape
{
    int channels;
    std::vector<int> dilations;
    bool batchnorm;
    std::string activation; // "Tanh", "ReLU", "Sigmoid" or "Hardtanh"
    int groups = 1, in = 1, out = 1;

    /// The "config" object of a file with this shape.
    nlohmann::json config() const;
    /// Weight values a model of this shape reads, counted on their own for the tests.
    long long weightCount() const;
};

/// Independent double-precision ConvNet for the tests: runs the whole signal x[channel][frame]
/// (silence before it) and returns y[output channel][frame]; reads the flat weight list in
/// file order on its own.
std::vector<std::vector<double>> convNetReference(const ConvNetShape& shape, const std::vector<float>& weights,
                                                  const std::vector<std::vector<float>>& x);

} // namespace orvel::test
