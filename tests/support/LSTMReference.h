#pragma once

#include <vector>

namespace orvel::test
{
/// Sizes of an LSTM model: layers, input size, hidden size, input and output channels.
struct LSTMSizes
{
    int layers, inputSize, hidden, inChannels, outChannels;
};

/// Weight values an LSTM of these sizes reads, counted on their own for the tests.
long long weightCount(const LSTMSizes& s);

/// Independent double-precision LSTM for the tests, reading the flat weight list in file
/// order on its own (gate rows i, f, g, o; standard sigmoid and tanh in double).
class LSTMReference
{
public:
    LSTMReference(const LSTMSizes& sizes, const std::vector<float>& weights);

    /// One frame: x holds one value per input channel; returns one value per output channel.
    std::vector<double> step(const std::vector<double>& x);

private:
    struct Layer
    {
        int I = 0;
        std::vector<double> W, b, h, c;
    };
    LSTMSizes sz;
    std::vector<Layer> layers;
    std::vector<double> headW, headB;
};

} // namespace orvel::test
