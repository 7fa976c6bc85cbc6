#pragma once

#include "activations/Activation.h"

#include <Eigen/Dense>
#include <memory>

namespace nam::wavenet
{
/// out = (1 - a) * p + a * primary(p), with p the top half of z and a = secondary(bottom half).
class BlendingActivation
{
public:
    BlendingActivation(std::shared_ptr<activations::Activation> primary,
                       std::shared_ptr<activations::Activation> secondary, int channels);

    void setMaxBufferSize(int maxFrames);
    /// z: 2 x channels rows; out: channels rows (may be the top half of z).
    void apply(const Eigen::Ref<const Eigen::MatrixXf>& z, Eigen::Ref<Eigen::MatrixXf> out, int numFrames) noexcept;

private:
    std::shared_ptr<activations::Activation> primary, secondary;
    int channels;
    bool perFrame;
    Eigen::MatrixXf p, u, a;
    Eigen::MatrixXf frameU, frameA;
};

} // namespace nam::wavenet
