#pragma once

#include "activations/Activation.h"

#include <Eigen/Dense>
#include <memory>

namespace nam::wavenet
{
/// out = primary(top half of z) * secondary(bottom half of z), per frame and channel.
class GatingActivation
{
public:
    /// Throws std::invalid_argument "GatingActivation: number of input channels must be positive"
    /// when channels <= 0.
    GatingActivation(std::shared_ptr<activations::Activation> primary,
                     std::shared_ptr<activations::Activation> secondary, int channels);

    void setMaxBufferSize(int maxFrames);
    /// z: 2 x channels rows; out: channels rows (may be the top half of z).
    /// numFrames <= the size last set.
    void apply(const Eigen::Ref<const Eigen::MatrixXf>& z, Eigen::Ref<Eigen::MatrixXf> out, int numFrames) noexcept;

private:
    std::shared_ptr<activations::Activation> primary, secondary;
    int channels;
    bool perFrame; // an activation whose matrix form differs from its run form (PReLU)
    Eigen::MatrixXf u, v;
    Eigen::MatrixXf frameU, frameV;
};

} // namespace nam::wavenet
