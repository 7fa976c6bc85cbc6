/*
 * Builds one LSTM layer from the weight cursor and steps it through the active kernel table. The
 * constructor writes the file's gate rows and biases into a zero-filled, padded and reordered gate
 * matrix and bias, then stores the initial hidden state after the input part of z and the initial
 * cell state in c. addCost mirrors those allocations. process copies the input into z and hands
 * raw pointers to the kernel, which updates the hidden part of z and c in place.
 */
#include "lstm/LSTMCell.h"

#include "core/ModelCost.h"
#include "kernels/KernelDispatch.h"

namespace nam::lstm
{
namespace
{
// Rounds h up to a multiple of kLstmPad; 0 stays 0.
int padded(int h)
{
    constexpr int pad = kernels::LstmLayer::kLstmPad;
    return (h + pad - 1) / pad * pad;
}

// Stored block of the file's gate g (input, forget, cell candidate, output).
constexpr int kStoredBlock[4] = {0, 1, 3, 2};
} // namespace

LSTMCell::LSTMCell(int inSize, int hidden, WeightCursor& weights)
    : inputSize(inSize), hiddenSize(hidden), paddedHidden(padded(hidden)),
      gates(Eigen::MatrixXf::Zero(4 * paddedHidden, inSize + paddedHidden)),
      bias(Eigen::VectorXf::Zero(4 * paddedHidden)), z(Eigen::VectorXf::Zero(inSize + paddedHidden)),
      p(Eigen::VectorXf::Zero(4 * paddedHidden)), c(Eigen::VectorXf::Zero(paddedHidden))
{
    const int H = hiddenSize, Hp = paddedHidden;
    // Rows past H in each padded gate block, and columns from inputSize + H on, stay zero, so
    // padded hidden entries never change a gate.
    for (int g = 0; g < 4; ++g)
        for (int u = 0; u < H; ++u)
            for (int k = 0; k < inputSize + H; ++k)
                gates(kStoredBlock[g] * Hp + u, k) = weights.next();
    for (int g = 0; g < 4; ++g)
        for (int u = 0; u < H; ++u)
            bias(kStoredBlock[g] * Hp + u) = weights.next();
    // The initial hidden state goes where a step reads the previous hidden state.
    for (int u = 0; u < H; ++u)
        z(inputSize + u) = weights.next();
    for (int u = 0; u < H; ++u)
        c(u) = weights.next();
}

double LSTMCell::addCost(ModelCost& cost, int inSize, int hidden)
{
    // As the constructor allocates.
    const double I = inSize, Hp = padded(hidden);
    cost.holdFloats(4.0 * Hp * (I + Hp), ModelCost::building); // gates
    cost.holdFloats(4.0 * Hp, ModelCost::building);            // bias
    cost.holdFloats(I + Hp, ModelCost::building);              // z
    cost.holdFloats(4.0 * Hp, ModelCost::building);            // p
    cost.holdFloats(Hp, ModelCost::building);                  // c
    // The gates' product, then per unit three sigmoids, two tanh and the state update.
    cost.addLstmStep(4.0 * Hp, I + Hp);
    cost.addActivation(5.0 * Hp, false);
    // Bytes of the gate matrix (4 bytes per float), which every step reads.
    return 4.0 * 4.0 * Hp * (I + Hp);
}

void LSTMCell::process(const float* x) noexcept
{
    // A zero hidden size leaves an empty state; the kernel is not called.
    if (hiddenSize == 0)
        return;
    // Only the input part of z is overwritten; the hidden part carries over from the last step.
    for (int k = 0; k < inputSize; ++k)
        z(k) = x[k];
    const kernels::LstmLayer layer{gates.data(), bias.data(), z.data(), c.data(), p.data(), inputSize, paddedHidden};
    kernels::active().lstmStep(layer);
}

} // namespace nam::lstm
