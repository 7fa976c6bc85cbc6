/*
 * Small helpers for model tests: seeded uniform random values, running a nam::DSP over a whole
 * multichannel signal block by block, and capturing an exception's message.
 */
#include "ModelTestHelpers.h"

#include <algorithm>
#include <exception>
#include <random>

namespace orvel::test
{
std::vector<float> randomValues(size_t n, unsigned seed, float scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

std::vector<std::vector<float>> processInBlocks(nam::DSP& model, const std::vector<std::vector<float>>& x, int block)
{
    const int frames = (int) x[0].size();
    std::vector<std::vector<float>> y((size_t) model.getOutputChannels(), std::vector<float>((size_t) frames));
    std::vector<float*> in(x.size()), out(y.size());
    // Example: 10 frames in blocks of 4 give process calls of 4, 4 and 2 frames, starting at
    // frames 0, 4 and 8.
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min(block, frames - start);
        for (size_t c = 0; c < x.size(); ++c)
            in[c] = const_cast<float*>(x[c].data()) + start;
        for (size_t c = 0; c < y.size(); ++c)
            out[c] = y[c].data() + start;
        model.process(in.data(), out.data(), n);
    }
    return y;
}

std::string errorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(no exception)";
}
} // namespace orvel::test
