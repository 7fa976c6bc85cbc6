/*
 * Counts the weights an LSTM of given sizes reads, and implements a reference LSTM whose
 * constructor reads them in file order. Each layer holds a 4H x (I+H) matrix, 4H biases and an
 * initial hidden and cell state; the head matrix and biases follow. Each step call advances every
 * layer's state, so the results depend on call order.
 */
#include "LSTMReference.h"

#include <cmath>

namespace orvel::test
{
long long weightCount(const LSTMSizes& s)
{
    long long n = 0;
    for (int l = 0; l < s.layers; ++l)
    {
        const long long I = l == 0 ? s.inputSize : s.hidden;
        // The 6H covers 4H biases plus H initial hidden and H initial cell values. Example: one
        // layer, input 1, hidden 2, one output gives 24 + 12 + 3 = 39.
        n += 4LL * s.hidden * (I + s.hidden) + 6LL * s.hidden;
    }
    return n + (long long) s.outChannels * (s.hidden + 1);
}

LSTMReference::LSTMReference(const LSTMSizes& s, const std::vector<float>& w) : sz(s)
{
    size_t pos = 0;
    auto next = [&] { return (double) w.at(pos++); };
    for (int l = 0; l < s.layers; ++l)
    {
        Layer L;
        L.I = l == 0 ? s.inputSize : s.hidden;
        const int H = s.hidden, cols = L.I + H;
        L.W.assign((size_t) (4 * H * cols), 0.0);
        for (int r = 0; r < 4 * H; ++r)
            for (int k = 0; k < cols; ++k)
                L.W[(size_t) (r * cols + k)] = next();
        for (int r = 0; r < 4 * H; ++r)
            L.b.push_back(next());
        for (int u = 0; u < H; ++u)
            L.h.push_back(next());
        for (int u = 0; u < H; ++u)
            L.c.push_back(next());
        layers.push_back(L);
    }
    for (int o = 0; o < s.outChannels; ++o)
        for (int k = 0; k < s.hidden; ++k)
            headW.push_back(next());
    for (int o = 0; o < s.outChannels; ++o)
        headB.push_back(next());
}

std::vector<double> LSTMReference::step(const std::vector<double>& x)
{
    // Extra inputs are dropped and missing ones are zero.
    std::vector<double> in((size_t) sz.inputSize, 0.0);
    for (size_t c = 0; c < x.size() && c < in.size(); ++c)
        in[c] = x[c];
    // With no layers, the inputs are copied to the outputs and the head is unused.
    if (layers.empty())
    {
        std::vector<double> out((size_t) sz.outChannels, 0.0);
        for (size_t c = 0; c < out.size() && c < x.size(); ++c)
            out[c] = x[c];
        return out;
    }
    for (auto& L : layers)
    {
        const int H = sz.hidden, cols = L.I + H;
        // The concatenation [input, previous h] matches W's column order.
        std::vector<double> z = in;
        z.insert(z.end(), L.h.begin(), L.h.end());
        std::vector<double> p((size_t) (4 * H));
        for (int r = 0; r < 4 * H; ++r)
        {
            double acc = L.b[(size_t) r];
            for (int k = 0; k < cols; ++k)
                acc += L.W[(size_t) (r * cols + k)] * z[(size_t) k];
            p[(size_t) r] = acc;
        }
        auto sig = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
        for (int u = 0; u < H; ++u)
        {
            const double i = sig(p[(size_t) u]), f = sig(p[(size_t) (H + u)]), g = std::tanh(p[(size_t) (2 * H + u)]),
                         o = sig(p[(size_t) (3 * H + u)]);
            // The cell is updated before h reads it, and both persist into the next step.
            L.c[(size_t) u] = i * g + f * L.c[(size_t) u];
            L.h[(size_t) u] = o * std::tanh(L.c[(size_t) u]);
        }
        in = L.h;
    }
    std::vector<double> out((size_t) sz.outChannels);
    for (int o = 0; o < sz.outChannels; ++o)
    {
        double acc = headB[(size_t) o];
        for (int k = 0; k < sz.hidden; ++k)
            acc += headW[(size_t) (o * sz.hidden + k)] * in[(size_t) k];
        out[(size_t) o] = acc;
    }
    return out;
}
} // namespace orvel::test
