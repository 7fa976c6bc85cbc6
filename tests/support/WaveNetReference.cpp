/*
 * Computes a WaveNet model document's output in double precision with plain loops, as a reference
 * for tests. Every Conv built in referenceWaveNet pulls its taps from one shared Weights cursor
 * over the flat weight list, so the order in which convolutions are constructed must match the
 * order the weights were stored in; a mismatch surfaces as weights running out or left over. Each
 * layer array rechannels the residual, runs its dilated layers while adding into a head
 * accumulator, and hands its head output on as the next array's starting accumulator. Conditioning
 * is the input itself or, when present, a nested condition_dsp model evaluated recursively on the
 * input.
 */
#include "WaveNetReference.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace orvel::test
{
namespace
{
using nlohmann::json;

// A forward-only cursor over the flat weight list; it holds a reference, so the list must outlive
// it.
struct Weights
{
    const std::vector<double>& w;
    size_t pos = 0;
    double next()
    {
        if (pos >= w.size())
            throw std::runtime_error("reference: weights run out");
        return w[pos++];
    }
};

// A convolution as dense taps W[o][i][k] (zeros outside the groups) and a bias.
struct Conv
{
    int in = 0, out = 0, kernel = 1, dilation = 1;
    std::vector<std::vector<std::vector<double>>> w;
    std::vector<double> bias;

    // Reads weights group by group, then output row, input column and tap, then one bias per
    // output when withBias. Example: in=4, out=6, groups=2 gives op=3 and ip=2, so group 1 fills
    // rows 3..5 and columns 2..3, and taps between groups stay zero.
    Conv(Weights& src, int in_, int out_, int kernel_, int dilation_, int groups, bool withBias)
        : in(in_), out(out_), kernel(kernel_), dilation(dilation_)
    {
        w.assign((size_t) out,
                 std::vector<std::vector<double>>((size_t) in, std::vector<double>((size_t) kernel, 0.0)));
        const int op = out / groups, ip = in / groups;
        for (int g = 0; g < groups; ++g)
            for (int r = 0; r < op; ++r)
                for (int c = 0; c < ip; ++c)
                    for (int k = 0; k < kernel; ++k)
                        w[(size_t) (g * op + r)][(size_t) (g * ip + c)][(size_t) k] = src.next();
        bias.assign((size_t) out, 0.0);
        if (withBias)
            for (auto& b : bias)
                b = src.next();
    }

    // Causal: tap k reads (kernel-1-k)*dilation frames back, and frames before the start count as
    // silence. With kernel 3 and dilation 2, taps 0, 1 and 2 read t-4, t-2 and t. Needs at least
    // one input row to take the length from.
    Signal apply(const Signal& x) const
    {
        const size_t T = x[0].size();
        Signal y((size_t) out, std::vector<double>(T, 0.0));
        for (int o = 0; o < out; ++o)
            for (size_t t = 0; t < T; ++t)
            {
                double sum = bias[(size_t) o];
                for (int i = 0; i < in; ++i)
                    for (int k = 0; k < kernel; ++k)
                    {
                        const long back = (long) (kernel - 1 - k) * dilation;
                        if ((long) t >= back)
                            sum += w[(size_t) o][(size_t) i][(size_t) k] * x[(size_t) i][t - (size_t) back];
                    }
                y[(size_t) o][t] = sum;
            }
        return y;
    }
};

// `a` is either a bare type name or an object with "type" and optional parameters; `row` is the
// channel, used only for per-channel PReLU slopes.
double activate(const json& a, double x, int row)
{
    const std::string type = a.is_string() ? a.get<std::string>() : a.at("type").get<std::string>();
    auto param = [&](const char* key, double fallback)
    { return a.is_object() && a.contains(key) ? a[key].get<double>() : fallback; };
    if (type == "Tanh")
        return std::tanh(x);
    if (type == "Sigmoid")
        return 1.0 / (1.0 + std::exp(-x));
    if (type == "SiLU")
        return x / (1.0 + std::exp(-x));
    if (type == "ReLU")
        return x > 0 ? x : 0.0;
    if (type == "Hardtanh")
        return x < -1 ? -1.0 : (x > 1 ? 1.0 : x);
    if (type == "Softsign")
        return x / (std::abs(x) + 1.0);
    if (type == "LeakyReLU")
        return x > 0 ? x : x * param("negative_slope", 0.01);
    if (type == "PReLU")
    {
        double slope = 0.01;
        if (a.is_object() && a.contains("negative_slope"))
            slope = a["negative_slope"].get<double>();
        else if (a.is_object() && a.contains("negative_slopes"))
            slope = a["negative_slopes"][(size_t) row % a["negative_slopes"].size()].get<double>();
        return x > 0 ? x : x * slope;
    }
    if (type == "Fasttanh")
    {
        const double ax = std::abs(x), x2 = x * x;
        return x * (2.4555075 + 2.4555075 * ax + (0.89322984 + 0.82122666 * ax) * x2) /
               (2.4450665 + (2.4450665 + x2) * std::abs(x + 0.8146427 * x * ax));
    }
    throw std::runtime_error("reference: activation " + type + " not covered");
}

void activateAll(const json& a, Signal& x)
{
    for (size_t r = 0; r < x.size(); ++r)
        for (auto& v : x[r])
            v = activate(a, v, (int) r);
}

// Falls back only when the key is absent; a present value of another type throws from the json
// library.
int intOr(const json& o, const char* key, int fallback)
{
    return o.contains(key) ? o[key].get<int>() : fallback;
}

// The condition conv yields dim scale rows, followed by dim shift rows when shift is set.
struct Film
{
    bool shift;
    int dim;
    Conv conv;
    // x * scale(c) (+ shift(c))
    Signal apply(const Signal& x, const Signal& c) const
    {
        const Signal p = conv.apply(c);
        Signal y = x;
        for (int r = 0; r < dim; ++r)
            for (size_t t = 0; t < y[0].size(); ++t)
                y[(size_t) r][t] = x[(size_t) r][t] * p[(size_t) r][t] + (shift ? p[(size_t) (dim + r)][t] : 0.0);
        return y;
    }
};

// Adds element-wise over a's shape; b must be at least as large.
Signal add(const Signal& a, const Signal& b)
{
    Signal y = a;
    for (size_t r = 0; r < y.size(); ++r)
        for (size_t t = 0; t < y[r].size(); ++t)
            y[r][t] += b[r][t];
    return y;
}
} // namespace

Signal referenceWaveNet(const json& model, const Signal& input)
{
    const json& config = model.at("config");
    const std::vector<double> weightList = model.at("weights").get<std::vector<double>>();
    Weights src{weightList};
    const size_t T = input[0].size();

    // The nested document carries its own config and weights, so it does not draw from this
    // model's cursor.
    const Signal cond = config.contains("condition_dsp") && !config["condition_dsp"].is_null()
                            ? referenceWaveNet(config["condition_dsp"], input)
                            : input;

    Signal residual = input, headSum;
    // Index p here matches the dims table and the film(p, ...) call sites below.
    const char* filmKeys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                               "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                               "layer1x1_post_film",    "head1x1_post_film"};
    for (const json& a : config.at("layers"))
    {
        const int inputSize = a["input_size"].get<int>(), S = a["condition_size"].get<int>();
        const int C = a["channels"].get<int>(), B = intOr(a, "bottleneck", C);
        const int groupsInput = intOr(a, "groups_input", 1), groupsMixin = intOr(a, "groups_input_mixin", 1);
        const std::vector<int> dilations = a["dilations"].get<std::vector<int>>();
        const size_t L = dilations.size();
        // layer1x1 counts as active when the key is absent.
        const bool layer1x1 = a.contains("layer1x1") ? a["layer1x1"]["active"].get<bool>() : true;
        const int layer1x1Groups = a.contains("layer1x1") ? a["layer1x1"]["groups"].get<int>() : 1;
        const bool head1x1 = a.contains("head1x1") && a["head1x1"]["active"].get<bool>();
        // Without head1x1 the activation output feeds the head sum directly, so the head width is
        // the bottleneck.
        const int H = head1x1 ? a["head1x1"]["out_channels"].get<int>() : B;
        const int head1x1Groups = head1x1 ? a["head1x1"]["groups"].get<int>() : 1;
        int headSize, headKernel = 1, headDilation = 1;
        bool headBias;
        // Two head formats: a "head" object, or flat head_size and head_bias keys with kernel and
        // dilation of 1.
        if (a.contains("head") && !a["head"].is_null())
        {
            headSize = a["head"]["out_channels"].get<int>();
            headKernel = a["head"]["kernel_size"].get<int>();
            headBias = a["head"]["bias"].get<bool>();
            headDilation = intOr(a["head"], "head_dilation", 1);
        }
        else
        {
            headSize = a["head_size"].get<int>();
            headBias = a["head_bias"].get<bool>();
        }

        Conv rechannel(src, inputSize, C, 1, 1, 1, false);
        Signal x = rechannel.apply(residual);
        // A later array starts from the previous array's head output, which must have H rows.
        Signal acc = headSum.empty() ? Signal((size_t) H, std::vector<double>(T, 0.0)) : headSum;

        for (size_t l = 0; l < L; ++l)
        {
            const int kernel =
                a.contains("kernel_sizes") ? a["kernel_sizes"][l].get<int>() : a["kernel_size"].get<int>();
            const json act = a["activation"].is_array() ? a["activation"][l] : a["activation"];
            std::string gating = "none";
            if (a.contains("gating_mode"))
                gating = a["gating_mode"].is_array() ? a["gating_mode"][l].get<std::string>()
                                                     : a["gating_mode"].get<std::string>();
            else if (a.value("gated", false))
                gating = "gated";
            // The secondary activation is read only together with gating_mode; the plain "gated"
            // flag keeps Sigmoid.
            json secondary = "Sigmoid";
            if (a.contains("secondary_activation") && a.contains("gating_mode"))
                secondary =
                    a["secondary_activation"].is_array() ? a["secondary_activation"][l] : a["secondary_activation"];
            // With gating, the conv yields 2B rows: rows 0..B-1 feed the main activation, rows
            // B..2B-1 the secondary.
            const int G = gating == "none" ? 1 : 2;

            // The construction order here fixes the weight order: conv, mixin, layer 1x1, head
            // 1x1, then the FiLMs in filmKeys order.
            Conv conv(src, C, G * B, kernel, dilations[l], groupsInput, true);
            Conv mixin(src, S, G * B, 1, 1, groupsMixin, false);
            std::vector<Conv> l1, h1;
            if (layer1x1)
                l1.emplace_back(src, B, C, 1, 1, layer1x1Groups, true);
            if (head1x1)
                h1.emplace_back(src, B, H, 1, 1, head1x1Groups, true);
            const int dims[8] = {C, G * B, S, G * B, G * B, B, C, H};
            std::vector<Film> films;
            std::vector<int> filmIndex(8, -1);
            for (int p = 0; p < 8; ++p)
            {
                // Absent or false FiLM entries consume no weights.
                if (!a.contains(filmKeys[p]) || a[filmKeys[p]] == json(false))
                    continue;
                const json& f = a[filmKeys[p]];
                // The post-1x1 FiLMs are dropped when their 1x1 is inactive, so they take no
                // weights either.
                if (!f.value("active", true) || (p == 6 && !layer1x1) || (p == 7 && !head1x1))
                    continue;
                const bool shift = f.value("shift", true);
                filmIndex[(size_t) p] = (int) films.size();
                films.push_back(
                    Film{shift, dims[p], Conv(src, S, (shift ? 2 : 1) * dims[p], 1, 1, intOr(f, "groups", 1), true)});
            }
            auto film = [&](int p, const Signal& v)
            { return filmIndex[(size_t) p] < 0 ? v : films[(size_t) filmIndex[(size_t) p]].apply(v, cond); };

            Signal convOut = conv.apply(film(0, x));
            convOut = film(1, convOut);
            // The pre-mixin FiLM modulates the condition by the condition itself.
            Signal mixOut = mixin.apply(filmIndex[2] < 0 ? cond : films[(size_t) filmIndex[2]].apply(cond, cond));
            mixOut = film(3, mixOut);
            Signal z = film(4, add(convOut, mixOut));
            Signal A((size_t) B, std::vector<double>(T));
            for (int r = 0; r < B; ++r)
                for (size_t t = 0; t < T; ++t)
                {
                    const double top = z[(size_t) r][t];
                    // "gated" multiplies by the secondary; any other mode blends. Example with
                    // s=0.25, top=-2 and ReLU: 0.75*(-2)+0.25*0 = -1.5.
                    if (gating == "none")
                        A[(size_t) r][t] = activate(act, top, r);
                    else
                    {
                        const double s = activate(secondary, z[(size_t) (B + r)][t], r);
                        A[(size_t) r][t] =
                            gating == "gated" ? activate(act, top, r) * s : (1 - s) * top + s * activate(act, top, r);
                    }
                }
            A = film(5, A);
            Signal headOut = A;
            Signal l1Out;
            if (layer1x1)
                l1Out = film(6, l1[0].apply(A));
            if (head1x1)
                headOut = film(7, h1[0].apply(A));
            acc = add(acc, headOut);
            // Without a layer 1x1 the residual x is left unchanged across the layers.
            if (layer1x1)
                x = add(x, l1Out);
        }
        // Read after all of this array's layers, so its weights follow theirs.
        Conv headConv(src, H, headSize, headKernel, headDilation, 1, headBias);
        headSum = headConv.apply(acc);
        // The next array rechannels this array's final residual.
        residual = x;
    }

    std::vector<Conv> head;
    json headActivation;
    if (config.contains("head") && !config["head"].is_null())
    {
        const json& h = config["head"];
        const auto kernels = h["kernel_sizes"].get<std::vector<int>>();
        headActivation = h["activation"];
        for (size_t i = 0; i < kernels.size(); ++i)
        {
            // The first post-head conv takes the head sum's width; later ones take "channels", and
            // the last outputs out_channels.
            const int in = i == 0 ? (int) headSum.size() : h["channels"].get<int>();
            const int out = i + 1 == kernels.size() ? h["out_channels"].get<int>() : h["channels"].get<int>();
            head.emplace_back(src, in, out, kernels[i], 1, 1, true);
        }
    }
    // The final weight is an output scale; it is read after every conv, including the post-head
    // ones.
    const double scale = src.next();
    // Any unread weight means the configuration and the weights disagree.
    if (src.pos != weightList.size())
        throw std::runtime_error("reference: " + std::to_string(weightList.size() - src.pos) + " weights left over");
    for (auto& row : headSum)
        for (auto& v : row)
            v *= scale;
    // The activation comes before every post-head conv, including the first, and none follows the
    // last.
    for (const auto& conv : head)
    {
        activateAll(headActivation, headSum);
        headSum = conv.apply(headSum);
    }
    return headSum;
}

} // namespace orvel::test
