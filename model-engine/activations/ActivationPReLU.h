#pragma once

#include "activations/Activation.h"

#include <memory>
#include <vector>

namespace nam::activations
{
/// x when x > 0, else x times the slope of x's channel.
///
/// Run form: value i of the run uses slope i modulo the slope count (for a column-major block
/// whose row count equals the slope count, that is the row). Matrix form: row r uses slope
/// r modulo the slope count, so a single slope serves every channel in both forms.
class ActivationPReLU : public Activation
{
public:
    /// Throws std::invalid_argument when slopes is empty.
    explicit ActivationPReLU(std::vector<float> slopes);
    /// The same over a list shared with others (every layer built from one configuration).
    /// Throws std::invalid_argument when slopes is null or empty.
    explicit ActivationPReLU(std::shared_ptr<const std::vector<float>> slopes);

    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
    void apply(Eigen::MatrixXf& matrix) const noexcept override;

    const std::vector<float>& getNegativeSlopes() const noexcept { return *negativeSlopes; }

private:
    std::shared_ptr<const std::vector<float>> negativeSlopes;
};

} // namespace nam::activations
