/*
 * Narrows a WaveNet to one width per layer array. channelsForLevel maps a slim level to one entry
 * of each array's allowed list. slimLevels lists the levels at which some array's pick changes.
 * sliceLayerArrayParams rewrites channels, bottleneck, input size and head size for those widths.
 * sliceWeights uses those narrowed parameters to walk the full weight list block by block in
 * WaveNet order, keeping only the leading rows and columns of each block. Both weight layouts are
 * counted with WaveNet::countWeights before anything is read or allocated.
 */
#include "slimmable_wavenet/WidthSlicing.h"

#include "core/WeightCursor.h"
#include "wavenet/WaveNet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nam::slimmable_wavenet
{
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

namespace
{
// Copies the kept part of each block from the full list, block by block in weight order.
class Slicer
{
public:
    // The cursor reads the full list in order and out is only appended to. Every full value is
    // read whether it is kept or not, so the cursor always lands on the start of the next block.
    Slicer(const std::vector<float>& weights, std::vector<float>& out) : cursor(weights), out(out) {}

    // A matrix stored row by row (taps innermost); keeps rows < keptRows, columns < keptColumns.
    void matrix(long long rows, long long columns, long long taps, long long keptRows, long long keptColumns)
    {
        // Example: rows 4, columns 3, taps 2, keptRows 2, keptColumns 1 reads all 24 values and
        // keeps the 4 with r in {0, 1} and c == 0, both taps of each, in stored order.
        for (long long r = 0; r < rows; ++r)
            for (long long c = 0; c < columns; ++c)
                for (long long t = 0; t < taps; ++t)
                {
                    const float v = cursor.next();
                    if (r < keptRows && c < keptColumns)
                        out.push_back(v);
                }
    }

    // A bias is a rows x 1 x 1 matrix, so it keeps its first keptRows values.
    void bias(long long rows, long long keptRows) { matrix(rows, 1, 1, keptRows, 1); }
    // Copies one value through unchanged; used only for the final head_scale.
    void value() { out.push_back(cursor.next()); }
    bool atEnd() const noexcept { return cursor.atEnd(); }

private:
    WeightCursor cursor;
    std::vector<float>& out;
};

// Throws for a head kernel size other than 1 and for any grouping other than 1, the layouts this
// file's leading-rows-and-columns walk does not narrow.
void refuseUnsliceable(const LayerArrayParams& p)
{
    if (p.headKernelSize != 1)
        throw std::runtime_error("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head "
                                 "kernel_size > 1 is not implemented)");
    if (p.groupsInput != 1)
        throw std::runtime_error("SlimmableWavenet: groups_input > 1 not supported");
    if (p.groupsInputMixin != 1)
        throw std::runtime_error("SlimmableWavenet: groups_input_mixin > 1 not supported");
    if (p.layer1x1.active && p.layer1x1.groups != 1)
        throw std::runtime_error("SlimmableWavenet: layer1x1 groups > 1 not supported");
    if (p.head1x1.active && p.head1x1.groups != 1)
        throw std::runtime_error("SlimmableWavenet: head1x1 groups > 1 not supported");
}

// Throws std::invalid_argument unless there is exactly one width per layer array.
void checkWidthCount(const std::vector<LayerArrayParams>& params, const std::vector<int>& widths)
{
    if (widths.size() != params.size())
        throw std::invalid_argument("SlimmableWavenet: one width per layer array is required");
}
} // namespace

// Example: allowed {8, 16, 32} (n = 3) and level 0.5 gives floor(1.5) = 1, so 16. Level 1.0 gives
// 3, clamped to the last entry, 32. Level -0.2 gives -1, clamped to 0, so 8.
std::vector<int> channelsForLevel(const std::vector<LayerArrayParams>& params,
                                  const std::vector<std::vector<int>>& allowed, double level)
{
    if (allowed.size() != params.size())
        throw std::invalid_argument("SlimmableWavenet: one allowed list per layer array is required");
    std::vector<int> widths;
    widths.reserve(params.size());
    for (size_t a = 0; a < params.size(); ++a)
    {
        const auto& list = allowed[a];
        if (list.empty())
        {
            widths.push_back(params[a].channels);
            continue;
        }
        const size_t n = list.size();
        const double count = (double) n;
        // A NaN level fails every comparison, so it is routed around the arithmetic and keeps the
        // last entry.
        size_t index = n - 1;
        if (!std::isnan(level))
        {
            const double scaled = std::floor(count * level);
            // Values at or above n - 1 (including +inf) pick the last entry. Zero, negative values
            // and -inf pick the first, so the cast only ever sees a positive in-range value.
            index = scaled >= count - 1.0 ? n - 1 : scaled > 0.0 ? (size_t) scaled : 0;
            // Settle rounding in n * level so that exactly the levels slimLevels() reports
            // switch: entry i serves i / n <= level < (i + 1) / n.
            while (index + 1 < n && (double) (index + 1) / count <= level)
                ++index;
            // Undoes a floor that rounded up past level, so entry i is never picked for a level
            // below i / n.
            while (index > 0 && (double) index / count > level)
                --index;
        }
        widths.push_back(list[index]);
    }
    return widths;
}

// Example: lists {8, 16} and {4, 8, 12, 16} give 1/2, then 1/4, 2/4 and 3/4. These sort to 0.25,
// 0.5, 0.5, 0.75, and 1/2 and 2/4 are the same double, so the result is {0.25, 0.5, 0.75}. Empty
// and one-entry lists add nothing.
std::vector<double> slimLevels(const std::vector<std::vector<int>>& allowed)
{
    std::vector<double> levels;
    for (const auto& list : allowed)
        for (size_t i = 1; i < list.size(); ++i)
            levels.push_back((double) i / (double) list.size());
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

std::vector<LayerArrayParams> sliceLayerArrayParams(const std::vector<LayerArrayParams>& params,
                                                    const std::vector<int>& widths)
{
    checkWidthCount(params, widths);
    // Starts from a copy so every field not rewritten below keeps its full-width value.
    std::vector<LayerArrayParams> sliced = params;
    for (size_t a = 0; a < params.size(); ++a)
    {
        const auto& p = params[a];
        auto& q = sliced[a];
        const long long width = widths[a];
        q.channels = widths[a];
        if (p.layer1x1.active)
        {
            // 64-bit: a width from a file times a bottleneck could leave int's range.
            const long long scaled = p.channels > 0 ? width * p.bottleneck / p.channels : 0;
            q.bottleneck = (int) std::clamp<long long>(scaled, 1, p.bottleneck > 1 ? p.bottleneck : 1);
        }
        else
            q.bottleneck = widths[a];
        // The first array keeps its input size and the last keeps its head size; only sizes shared
        // between neighbouring arrays follow the widths.
        if (a > 0)
            q.inputSize = widths[a - 1];
        if (a + 1 < params.size())
            q.headSize = widths[a + 1];
    }
    return sliced;
}

std::vector<float> sliceWeights(const std::vector<LayerArrayParams>& params, const std::vector<float>& weights,
                                const std::vector<int>& widths)
{
    checkWidthCount(params, widths);
    for (const auto& p : params)
        refuseUnsliceable(p);
    // The narrowed parameters give the kept row and column counts of every block below.
    const std::vector<LayerArrayParams> sliced = sliceLayerArrayParams(params, widths);

    // Both layouts are counted (checked 64-bit, every size range-checked) before anything is
    // allocated; the walk below then stays inside the full list.
    const long long fullCount = wavenet::WaveNet::countWeights(params, std::nullopt);
    if (fullCount != (long long) weights.size())
        throw std::runtime_error("SlimmableWavenet: the weight list has " + std::to_string(weights.size()) +
                                 " values, but the full-width model takes " + std::to_string(fullCount));
    const long long slicedCount = wavenet::WaveNet::countWeights(sliced, std::nullopt);

    std::vector<float> out;
    // The exact narrowed count is reserved, so the pushes below never reallocate.
    out.reserve((size_t) slicedCount);
    Slicer slicer(weights, out);
    for (size_t a = 0; a < params.size(); ++a)
    {
        const auto& p = params[a];
        const auto& q = sliced[a];
        const long long C = p.channels, B = p.bottleneck, S = p.conditionSize, H = p.head1x1.outChannels;
        const long long C2 = q.channels, B2 = q.bottleneck;

        // Rechannel matrix: C rows by inputSize columns. For the first array q.inputSize equals
        // p.inputSize, so all of its columns are kept.
        slicer.matrix(C, p.inputSize, 1, C2, q.inputSize);
        for (int layer = 0; layer < p.numLayers(); ++layer)
        {
            // Gated and blended layers have 2 x bottleneck convolution rows; G is that factor.
            const long long G = p.gatingModes[(size_t) layer] == GatingMode::none ? 1 : 2;
            // A gated or blended convolution keeps its first 2 x B' rows (and a FiLM with shift
            // its first 2 x dim' rows): the leading rows of the stored matrix, not the leading
            // rows of each half.
            slicer.matrix(G * B, C, p.kernelSizes[(size_t) layer], G * B2, C2);
            slicer.bias(G * B, G * B2);
            // Input mixin: every one of the S condition columns is kept, since the condition size
            // is never narrowed.
            slicer.matrix(G * B, S, 1, G * B2, S);
            if (p.layer1x1.active)
            {
                slicer.matrix(C, B, 1, C2, B2);
                slicer.bias(C, C2);
            }
            if (p.head1x1.active)
            {
                // Head 1x1: all H output rows are kept; only its B input columns shrink.
                slicer.matrix(H, B, 1, H, B2);
                slicer.bias(H, H);
            }
            // Sizes per FiLM point, in the same order as the Layer constructor's dims, so each
            // FiLM block is read with the shape it was stored with. The condition-size point keeps
            // S.
            const long long dims[wavenet::numFiLMPoints] = {C, G * B, S, G * B, G * B, B, C, H};
            const long long keptDims[wavenet::numFiLMPoints] = {C2, G * B2, S, G * B2, G * B2, B2, C2, H};
            for (int point = 0; point < wavenet::numFiLMPoints; ++point)
            {
                const auto& f = p.film[(size_t) point];
                // Skips exactly the points the Layer constructor builds no FiLM for, so this walk
                // reads the same blocks as Layer::setWeights.
                if (!f.active || (point == wavenet::layer1x1Post && !p.layer1x1.active) ||
                    (point == wavenet::head1x1Post && !p.head1x1.active))
                    continue;
                const long long factor = f.shift ? 2 : 1;
                // A FiLM convolution stores S / groups input columns, which narrowing leaves
                // unchanged. With a shift its rows double and only the leading 2 x kept rows stay.
                slicer.matrix(factor * dims[point], S / f.groups, 1, factor * keptDims[point], S / f.groups);
                slicer.bias(factor * dims[point], factor * keptDims[point]);
            }
        }
        // Head rechannel: rows narrowed to the next array's width and columns to this array's head
        // width.
        slicer.matrix(p.headSize, p.headWidth(), 1, q.headSize, q.headWidth());
        if (p.headBias)
            slicer.bias(p.headSize, q.headSize);
    }
    // The single value after the last array.
    slicer.value(); // head_scale
    // Both ends are checked: the full list must be fully consumed, and the output length must
    // equal the count for the narrowed layout.
    if (!slicer.atEnd() || (long long) out.size() != slicedCount)
        throw std::logic_error("SlimmableWavenet: narrowed weight list does not match its layout");
    return out;
}

} // namespace nam::slimmable_wavenet
