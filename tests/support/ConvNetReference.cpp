/*
 * Builds the JSON config and the weight count for a ConvNet test shape, and runs a
 * double-precision reference forward pass over a whole signal. The pass reads the flat weight list
 * once, in the same order weightCount counts it, so the two must change together. For each block
 * it reads the two-tap grouped convolution, then either one bias per channel or batch-norm mean,
 * variance, weight, bias and epsilon. After the blocks come the head weights and then one head
 * bias per output; a short list throws from w.at and a long one throws logic_error at the end.
 */
#include "ConvNetReference.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvel::test
{
nlohmann::json ConvNetShape::config() const
{
    return nlohmann::json{{"channels", channels},     {"dilations", dilations}, {"batchnorm", batchnorm},
                          {"activation", activation}, {"groups", groups},       {"in_channels", in},
                          {"out_channels", out}};
}

// Each block holds 2*channels*cin/groups convolution weights plus 4*channels+1 batch-norm values
// or channels biases, and the head holds out*(channels+1). Example: channels 2, dilations {1,2},
// in 1, no batch norm gives (4+2) + (8+2) + 3 = 19.
long long ConvNetShape::weightCount() const
{
    long long n = 0;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        const long long cin = i == 0 ? in : channels;
        n += 2LL * channels * cin / groups;
        n += batchnorm ? 4LL * channels + 1 : channels;
    }
    return n + (long long) out * (channels + 1);
}

namespace
{
double activate(const std::string& name, double x)
{
    if (name == "Tanh")
        return std::tanh(x);
    if (name == "ReLU")
        return x > 0 ? x : 0.0;
    if (name == "Sigmoid")
        return 1.0 / (1.0 + std::exp(-x));
    if (name == "Hardtanh")
        return std::clamp(x, -1.0, 1.0);
    // Unknown names throw rather than falling back, so a test with an unsupported activation fails
    // loudly.
    throw std::logic_error("no reference for " + name);
}
} // namespace

std::vector<std::vector<double>> convNetReference(const ConvNetShape& net, const std::vector<float>& w,
                                                  const std::vector<std::vector<float>>& x)
{
    size_t pos = 0;
    auto next = [&] { return (double) w.at(pos++); };
    // x must be non-empty and every channel must have x[0]'s length.
    const size_t T = x[0].size();
    std::vector<std::vector<double>> signal(x.size(), std::vector<double>(T));
    for (size_t c = 0; c < x.size(); ++c)
        for (size_t t = 0; t < T; ++t)
            signal[c][t] = x[c][t];

    for (size_t blk = 0; blk < net.dilations.size(); ++blk)
    {
        const int cin = blk == 0 ? net.in : net.channels, cout = net.channels, g = net.groups;
        const int d = net.dilations[blk];
        // Group gi maps inputs gi*ipg.. to outputs gi*opg..; cross-group taps stay zero. Example:
        // cin=cout=4 and g=2 give ipg=opg=2, and group 1 fills outputs 2-3 from inputs 2-3.
        const int ipg = cin / g, opg = cout / g;
        // tap[k][o][i]: k = 0 the frame d back, k = 1 the current frame
        std::vector<std::vector<std::vector<double>>> tap(
            2, std::vector<std::vector<double>>((size_t) cout, std::vector<double>((size_t) cin, 0.0)));
        for (int gi = 0; gi < g; ++gi)
            for (int o = 0; o < opg; ++o)
                for (int i = 0; i < ipg; ++i)
                    for (int k = 0; k < 2; ++k)
                        tap[(size_t) k][(size_t) (gi * opg + o)][(size_t) (gi * ipg + i)] = next();
        // Without batch norm, scale stays 1 and offset is the plain bias.
        std::vector<double> scale((size_t) cout, 1.0), offset((size_t) cout, 0.0);
        if (!net.batchnorm)
            for (int o = 0; o < cout; ++o)
                offset[(size_t) o] = next();
        else
        {
            std::vector<double> mean, var, wt, bs;
            for (int c = 0; c < cout; ++c)
                mean.push_back(next());
            for (int c = 0; c < cout; ++c)
                var.push_back(next());
            for (int c = 0; c < cout; ++c)
                wt.push_back(next());
            for (int c = 0; c < cout; ++c)
                bs.push_back(next());
            const double eps = next();
            for (int c = 0; c < cout; ++c)
            {
                // Folds batch norm into one affine step: (acc-mean)*wt/sqrt(eps+var)+bs equals
                // acc*scale+offset.
                scale[(size_t) c] = wt[(size_t) c] / std::sqrt(eps + var[(size_t) c]);
                offset[(size_t) c] = bs[(size_t) c] - mean[(size_t) c] * scale[(size_t) c];
            }
        }
        std::vector<std::vector<double>> y((size_t) cout, std::vector<double>(T));
        for (int o = 0; o < cout; ++o)
            for (size_t t = 0; t < T; ++t)
            {
                double acc = 0.0;
                for (int i = 0; i < cin; ++i)
                {
                    acc += tap[1][(size_t) o][(size_t) i] * signal[(size_t) i][t];
                    // Frames before the signal are silence, so for t < d only the current-frame
                    // tap counts (d=4, t=2 adds one term per input).
                    if (t >= (size_t) d)
                        acc += tap[0][(size_t) o][(size_t) i] * signal[(size_t) i][t - (size_t) d];
                }
                y[(size_t) o][t] = activate(net.activation, acc * scale[(size_t) o] + offset[(size_t) o]);
            }
        // This block's output feeds the next, so after block 0 the channel count becomes
        // net.channels.
        signal = y;
    }
    // All head weights come first, row by row; the biases follow, one per output.
    std::vector<std::vector<double>> W((size_t) net.out, std::vector<double>((size_t) net.channels));
    for (auto& row : W)
        for (auto& v : row)
            v = next();
    std::vector<std::vector<double>> result((size_t) net.out, std::vector<double>(T));
    for (int o = 0; o < net.out; ++o)
    {
        const double b = next();
        for (size_t t = 0; t < T; ++t)
        {
            double acc = b;
            for (int k = 0; k < net.channels; ++k)
                acc += W[(size_t) o][(size_t) k] * signal[(size_t) k][t];
            result[(size_t) o][t] = acc;
        }
    }
    // Reading fewer weights than given means the shape and the file disagree.
    if (pos != w.size())
        throw std::logic_error("reference: " + std::to_string(w.size() - pos) + " weights left over");
    return result;
}

} // namespace orvel::test
