#include "lstm/LSTMCell.h"

#include <cmath>

namespace nam::lstm
{
namespace
{
inline float sigmoid(float v) noexcept
{
    return 1.0f / (1.0f + std::exp(-v));
}
} // namespace

LSTMCell::LSTMCell(int inSize, int hidden, WeightCursor& weights)
    : inputSize(inSize), hiddenSize(hidden), W(4 * hidden, inSize + hidden), b(4 * hidden),
      z(Eigen::VectorXf::Zero(inSize + hidden)), p(Eigen::VectorXf::Zero(4 * hidden)), c(hidden)
{
    for (int r = 0; r < W.rows(); ++r)
        for (int k = 0; k < W.cols(); ++k)
            W(r, k) = weights.next();
    for (int r = 0; r < b.size(); ++r)
        b(r) = weights.next();
    for (int u = 0; u < hiddenSize; ++u)
        z(inputSize + u) = weights.next();
    for (int u = 0; u < hiddenSize; ++u)
        c(u) = weights.next();
}

void LSTMCell::process(const Eigen::Ref<const Eigen::VectorXf>& x) noexcept
{
    const int H = hiddenSize;
    z.head(inputSize) = x;
    p.noalias() = W * z;
    p += b;

    for (int u = 0; u < H; ++u)
    {
        const float i = sigmoid(p(u));
        const float f = sigmoid(p(H + u));
        const float g = std::tanh(p(2 * H + u));
        c(u) = i * g + f * c(u);
    }
    for (int u = 0; u < H; ++u)
    {
        const float o = sigmoid(p(3 * H + u));
        z(inputSize + u) = o * std::tanh(c(u));
    }
}

} // namespace nam::lstm
