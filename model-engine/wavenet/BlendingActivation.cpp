/*
 * Blends the top half p of z with primary(p), weighted element by element by a = secondary(bottom
 * half). setMaxBufferSize must size the scratch before apply. Example: p = 2, a = 0.25, primary(p)
 * = 1 gives 0.75 x 2 + 0.25 x 1 = 1.75.
 */
#include "wavenet/BlendingActivation.h"

#include "activations/ActivationPReLU.h"

namespace nam::wavenet
{
namespace
{
// PReLU is recognised by dynamic type and triggers the column-by-column path.
bool needsMatrixForm(const activations::Activation* x)
{
    return dynamic_cast<const activations::ActivationPReLU*>(x) != nullptr;
}
} // namespace

BlendingActivation::BlendingActivation(std::shared_ptr<activations::Activation> primaryActivation,
                                       std::shared_ptr<activations::Activation> secondaryActivation, int numChannels)
    : primary(std::move(primaryActivation)), secondary(std::move(secondaryActivation)), channels(numChannels)
{
    // With either activation a PReLU, each frame goes through the one-column matrix form.
    perFrame = needsMatrixForm(primary.get()) || needsMatrixForm(secondary.get());
    // The one-column buffers are only made for a positive channel count; no exception is thrown
    // for zero or negative counts.
    if (channels > 0)
    {
        frameU = Eigen::MatrixXf::Zero(channels, 1);
        frameA = Eigen::MatrixXf::Zero(channels, 1);
    }
}

void BlendingActivation::setMaxBufferSize(int maxFrames)
{
    p = Eigen::MatrixXf::Zero(channels, maxFrames);
    u = Eigen::MatrixXf::Zero(channels, maxFrames);
    a = Eigen::MatrixXf::Zero(channels, maxFrames);
}

void BlendingActivation::apply(const Eigen::Ref<const Eigen::MatrixXf>& z, Eigen::Ref<Eigen::MatrixXf> out,
                               int numFrames) noexcept
{
    // p keeps the unactivated top half. u is overwritten by the primary activation, and the blend
    // needs both.
    p.leftCols(numFrames) = z.topRows(channels).leftCols(numFrames);
    if (perFrame)
    {
        // One frame at a time: its channels as one column.
        for (int t = 0; t < numFrames; ++t)
        {
            frameU = p.col(t);
            frameA = z.block(channels, t, channels, 1);
            primary->apply(frameU);
            secondary->apply(frameA);
            u.col(t) = frameU;
            a.col(t) = frameA;
        }
    }
    else
    {
        // Whole blocks at once for the activations that act element-wise on runs.
        u.leftCols(numFrames) = p.leftCols(numFrames);
        a.leftCols(numFrames) = z.bottomRows(channels).leftCols(numFrames);
        primary->apply(u.leftCols(numFrames));
        secondary->apply(a.leftCols(numFrames));
    }
    const auto pa = p.leftCols(numFrames).array();
    const auto aa = a.leftCols(numFrames).array();
    // Computed as (1 - a) * p + a * u, which at a = 0 returns p unchanged and at a = 1 returns
    // primary(p).
    out.leftCols(numFrames) = ((1.0f - aa) * pa + aa * u.leftCols(numFrames).array()).matrix();
}

} // namespace nam::wavenet
