#pragma once

#include "core/WeightCursor.h"
#include "kernels/KernelTable.h"

#include <Eigen/Dense>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::lstm
{
/// One long short-term memory layer, stepped one frame at a time.
///
/// I is the layer's input width, H its hidden size. In the file, the gate rows of W (4H x (I + H),
/// over the layer input and then the hidden state) and b (4H) are ordered input gate, forget
/// gate, cell candidate, output gate. They are stored reordered (input, forget, output, cell
/// candidate) and padded to a multiple of kernels::LstmLayer::kLstmPad per gate, so one
/// matrix-vector product gives all gates and the three sigmoid gates lie side by side.
class LSTMCell
{
public:
    /// Reads, from `weights` on: W row by row, b, the initial hidden state, the initial cell
    /// state (4H(I+H) + 4H + 2H values).
    LSTMCell(int inputSize, int hiddenSize, WeightCursor& weights);

    /// Adds to cost what a layer of these sizes holds and its work per step; returns the bytes
    /// of its gate weights, which every step reads.
    static double addCost(ModelCost& cost, int inputSize, int hiddenSize);

    /// One step on x (I values): updates the cell and hidden state. Allocates nothing.
    void process(const float* x) noexcept;

    /// The hidden state (H values) after the last step, or the initial one.
    auto getHiddenState() const noexcept { return z.segment(inputSize, hiddenSize); }
    const float* hiddenData() const noexcept { return z.data() + inputSize; }
    auto getCellState() const noexcept { return c.head(hiddenSize); }

    int getInputSize() const noexcept { return inputSize; }
    int getHiddenSize() const noexcept { return hiddenSize; }

private:
    int inputSize;
    int hiddenSize;
    int paddedHidden;
    Eigen::MatrixXf gates; // 4Hp x (I + Hp), column-major
    Eigen::VectorXf bias;  // 4Hp
    Eigen::VectorXf z;     // I + Hp
    Eigen::VectorXf p;     // 4Hp
    Eigen::VectorXf c;     // Hp
};

} // namespace nam::lstm
