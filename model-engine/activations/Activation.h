#pragma once

#include <Eigen/Dense>

namespace nam::activations
{
/// An element-wise function applied in place to single-precision values.
///
/// Instances keep no per-call state, so one instance may serve many layers and threads.
/// Every form is real-time safe: no allocation, no lock.
class Activation
{
public:
    /// All rows and a run of whole columns of a column-major matrix: contiguous values.
    using ColumnBlock = Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true>;
    /// A contiguous column-major view.
    using MatrixView = Eigen::Map<Eigen::MatrixXf>;

    virtual ~Activation() = default;

    /// Run form: count consecutive values from data.
    virtual void apply(float* data, long count) const noexcept = 0;
    /// Block form: forwards the block's rows x columns values to the run form.
    virtual void apply(ColumnBlock block) const noexcept;
    /// View form: forwards the view's rows x columns values to the run form.
    virtual void apply(MatrixView view) const noexcept;
    /// Matrix form (rows are channels, columns frames): forwards to the run form.
    virtual void apply(Eigen::MatrixXf& matrix) const noexcept;
};

} // namespace nam::activations
