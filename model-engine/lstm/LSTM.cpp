#include "lstm/LSTM.h"

#include "core/ModelCost.h"
#include "core/ModelLimits.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace nam::lstm
{
int64_t LSTM::requiredWeightCount(int numLayers, int inSize, int hidden, int outChannels)
{
    limits::checkRange("LSTM num_layers", numLayers, 0, kMaxLayers);
    limits::checkRange("LSTM input_size", inSize, 0, kMaxSize);
    limits::checkRange("LSTM hidden_size", hidden, 0, kMaxSize);
    limits::checkRange("LSTM out_channels", outChannels, 1, limits::kMaxChannels);

    using limits::checkedAdd;
    using limits::checkedMul;
    const int64_t H = hidden;
    int64_t total = 0;
    for (int l = 0; l < numLayers; ++l)
    {
        const int64_t I = l == 0 ? inSize : H;
        // 4H x (I + H) gate weights, 4H biases, H initial hidden and H initial cell values
        total = checkedAdd(total, checkedAdd(checkedMul(4 * H, I + H), 6 * H));
    }
    return checkedAdd(total, checkedMul(outChannels, H + 1));
}

void LSTM::checkConfiguration(int numLayers, int inSize, int hidden, int inChannels, int outChannels,
                              std::size_t weightCount)
{
    // The base's channel check comes first, as it does there.
    if (inChannels <= 0 || outChannels <= 0)
        throw std::runtime_error("Channel counts must be positive");
    limits::checkRange("LSTM in_channels", inChannels, 1, limits::kMaxChannels);
    const int64_t needed = requiredWeightCount(numLayers, inSize, hidden, outChannels);
    if ((int64_t) weightCount < needed)
        throw std::runtime_error("LSTM: the weight list holds " + std::to_string(weightCount) +
                                 " values, but the configuration needs " + std::to_string(needed));
}

void LSTM::addCost(ModelCost& cost, int numLayers, int inSize, int hidden, int inChannels, int outChannels,
                   double expectedRate)
{
    // As the constructor allocates.
    cost.holdBytes((double) numLayers * sizeof(LSTMCell), ModelCost::building);
    double gateBytes = 0.0;
    for (int l = 0; l < numLayers; ++l)
        gateBytes += LSTMCell::addCost(cost, l == 0 ? inSize : hidden, hidden);
    // Every step reads every layer's gates: beyond the cache, from memory.
    cost.addStreamedBytes(gateBytes, gateBytes);
    cost.holdFloats(std::max(inSize, inChannels), ModelCost::building);  // input
    cost.holdFloats(outChannels, ModelCost::building);                   // output
    cost.holdFloats((double) outChannels * hidden, ModelCost::building); // head weight
    cost.holdFloats(outChannels, ModelCost::building);                   // head bias
    // The head: a dot product per output.
    cost.addDirectMultiplyAdds((double) outChannels * hidden);
    cost.setWarmUp(warmUpSamplesAt(expectedRate));
    cost.inputChannels = inChannels;
    cost.outputChannels = outChannels;
}

LSTM::LSTM(int numLayers, int inSize, int hidden, int inChannels, int outChannels, const std::vector<float>& weights,
           double expectedRate)
    : DSP(inChannels, outChannels, expectedRate), inputSize(inSize), hiddenSize(hidden)
{
    // The file's sizes are checked against the list before anything is sized from them:
    // a short list would otherwise be read past its end.
    checkConfiguration(numLayers, inSize, hidden, inChannels, outChannels, weights.size());

    WeightCursor it(weights);
    // Entries no input channel fills (input_size above in_channels) stay zero; channels beyond
    // input_size are kept only for the layerless pass-through and never reach layer 0.
    input = Eigen::VectorXf::Zero(std::max(inputSize, inChannels));
    output = Eigen::VectorXf::Zero(outChannels);
    layers.reserve((size_t) numLayers);
    for (int l = 0; l < numLayers; ++l)
        layers.emplace_back(l == 0 ? inputSize : hiddenSize, hiddenSize, it);

    headWeight.resize(outChannels, hiddenSize);
    for (int o = 0; o < outChannels; ++o)
        for (int k = 0; k < hiddenSize; ++k)
            headWeight(o, k) = it.next();
    headBias.resize(outChannels);
    for (int o = 0; o < outChannels; ++o)
        headBias(o) = it.next();
}

void LSTM::process(float** in, float** out, int numFrames) noexcept
{
    for (int f = 0; f < numFrames; ++f)
    {
        for (int c = 0; c < inputChannels; ++c)
            input(c) = in[c][f];
        step();
        for (int o = 0; o < outputChannels; ++o)
            out[o][f] = output(o);
    }
}

void LSTM::step() noexcept
{
    if (layers.empty())
    {
        const int common = std::min(inputChannels, outputChannels);
        for (int c = 0; c < outputChannels; ++c)
            output(c) = c < common ? input(c) : 0.0f;
        return;
    }

    layers.front().process(input.data());
    for (size_t l = 1; l < layers.size(); ++l)
        layers[l].process(layers[l - 1].hiddenData());

    const auto h = layers.back().getHiddenState();
    if (outputChannels == 1)
        output(0) = headWeight.row(0).dot(h) + headBias(0);
    else
    {
        output.noalias() = headWeight * h;
        output += headBias;
    }
}

int LSTM::getWarmUpSampleCount() const noexcept
{
    return warmUpSamplesAt(expectedSampleRate);
}

int LSTM::warmUpSamplesAt(double sampleRate) noexcept
{
    const double half = 0.5 * sampleRate;
    if (!(half >= 1.0)) // also a missing rate (-1) and NaN
        return 1;
    if (half >= (double) INT_MAX)
        return INT_MAX;
    return (int) half;
}

} // namespace nam::lstm
