/*
 * Funnels the block, view and matrix forms into the run form, since each holds rows × cols
 * contiguous floats.
 */
#include "activations/Activation.h"

namespace nam::activations
{
void Activation::apply(ColumnBlock block) const noexcept
{
    apply(block.data(), (long) (block.rows() * block.cols()));
}

void Activation::apply(MatrixView view) const noexcept
{
    apply(view.data(), (long) (view.rows() * view.cols()));
}

void Activation::apply(Eigen::MatrixXf& matrix) const noexcept
{
    apply(matrix.data(), (long) (matrix.rows() * matrix.cols()));
}

} // namespace nam::activations
