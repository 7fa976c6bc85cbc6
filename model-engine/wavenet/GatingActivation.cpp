#include "wavenet/GatingActivation.h"

#include "activations/ActivationPReLU.h"

#include <stdexcept>

namespace nam::wavenet
{
namespace
{
bool needsMatrixForm(const activations::Activation* a)
{
    return dynamic_cast<const activations::ActivationPReLU*>(a) != nullptr;
}
} // namespace

GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> primaryActivation,
                                   std::shared_ptr<activations::Activation> secondaryActivation, int numChannels)
    : primary(std::move(primaryActivation)), secondary(std::move(secondaryActivation)), channels(numChannels)
{
    if (channels <= 0)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
    perFrame = needsMatrixForm(primary.get()) || needsMatrixForm(secondary.get());
    frameU = Eigen::MatrixXf::Zero(channels, 1);
    frameV = Eigen::MatrixXf::Zero(channels, 1);
}

void GatingActivation::setMaxBufferSize(int maxFrames)
{
    u = Eigen::MatrixXf::Zero(channels, maxFrames);
    v = Eigen::MatrixXf::Zero(channels, maxFrames);
}

void GatingActivation::apply(const Eigen::Ref<const Eigen::MatrixXf>& z, Eigen::Ref<Eigen::MatrixXf> out,
                             int numFrames) noexcept
{
    if (perFrame)
    {
        // A frame's channels as one column, through the matrix form (PReLU slope per row).
        for (int t = 0; t < numFrames; ++t)
        {
            frameU = z.block(0, t, channels, 1);
            frameV = z.block(channels, t, channels, 1);
            primary->apply(frameU);
            secondary->apply(frameV);
            out.col(t) = frameU.cwiseProduct(frameV);
        }
        return;
    }
    // The halves are copied out whole (contiguous runs for the vectorised activations) before
    // out, which may alias the top half, is written.
    u.leftCols(numFrames) = z.topRows(channels).leftCols(numFrames);
    v.leftCols(numFrames) = z.bottomRows(channels).leftCols(numFrames);
    primary->apply(u.leftCols(numFrames));
    secondary->apply(v.leftCols(numFrames));
    out.leftCols(numFrames) = u.leftCols(numFrames).cwiseProduct(v.leftCols(numFrames));
}

} // namespace nam::wavenet
