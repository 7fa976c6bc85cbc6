#pragma once

#include "wavenet/LayerArrayParams.h"

#include <vector>

namespace nam::slimmable_wavenet
{
// Narrowing a WaveNet: the per-array widths a slim level picks, and the parameters and weight
// list of the WaveNet that runs at those widths. `widths` has one entry per layer array.

/// Per array: entry i of a non-empty allowed list of n entries, the largest i with
/// i / n <= level (clamped to 0 .. n - 1; a NaN level picks the last entry); the array's full
/// channels when its list is empty. allowed.size() must equal params.size().
std::vector<int> channelsForLevel(const std::vector<wavenet::LayerArrayParams>& params,
                                  const std::vector<std::vector<int>>& allowed, double level);

/// For every non-empty list of n entries, the levels i / n (i = 1 .. n - 1), sorted, without
/// exact duplicates.
std::vector<double> slimLevels(const std::vector<std::vector<int>>& allowed);

/// The layer arrays narrowed to widths: channels = widths[i], the bottleneck scaled with them
/// (at least 1) when the layer 1x1 is active and equal to them when it is not, input_size the
/// previous array's width (not for the first array), head_size the next array's width (not for
/// the last array). Everything else is unchanged.
std::vector<wavenet::LayerArrayParams> sliceLayerArrayParams(const std::vector<wavenet::LayerArrayParams>& params,
                                                             const std::vector<int>& widths);

/// The weight list of the narrowed WaveNet, taken from the full list (which must be laid out
/// for params): the leading rows and columns of every matrix and the leading values of every
/// bias, in the WaveNet weight order, the final head_scale kept.
/// Throws std::runtime_error for what it cannot narrow (a head kernel size above 1, grouped
/// convolutions or 1x1s), for narrowed sizes out of range (before anything is allocated), and
/// when the full list does not fit params.
std::vector<float> sliceWeights(const std::vector<wavenet::LayerArrayParams>& params, const std::vector<float>& weights,
                                const std::vector<int>& widths);

} // namespace nam::slimmable_wavenet
