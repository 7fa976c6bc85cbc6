#pragma once

#include "core/WeightCursor.h"

#include <Eigen/Dense>
#include <vector>

namespace nam::lstm
{
/// One long short-term memory layer, stepped one frame at a time.
///
/// I is the layer's input width, H its hidden size. Gate rows of W and b are ordered
/// input gate (0..H-1), forget gate (H..2H-1), cell candidate (2H..3H-1), output gate (3H..4H-1).
/// Shapes: W 4H x (I + H); b 4H; z I + H (layer input, then hidden state h); p 4H; c H.
class LSTMCell
{
public:
    /// Reads, from `weights` on: W row by row, b, the initial hidden state, the initial cell
    /// state (4H(I+H) + 4H + 2H values).
    LSTMCell(int inputSize, int hiddenSize, WeightCursor& weights);

    /// One step on x (I values): updates the cell and hidden state. Allocates nothing.
    void process(const Eigen::Ref<const Eigen::VectorXf>& x) noexcept;

    /// The hidden state (H values) after the last step, or the initial one.
    auto getHiddenState() const noexcept { return z.tail(hiddenSize); }
    const Eigen::VectorXf& getCellState() const noexcept { return c; }

    int getInputSize() const noexcept { return inputSize; }
    int getHiddenSize() const noexcept { return hiddenSize; }

private:
    int inputSize;
    int hiddenSize;
    Eigen::MatrixXf W;
    Eigen::VectorXf b;
    Eigen::VectorXf z;
    Eigen::VectorXf p;
    Eigen::VectorXf c;
};

} // namespace nam::lstm
