#pragma once

#include "core/DSP.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orvel::test
{
/// n values drawn uniformly from [-scale, scale] by a std::mt19937 seeded with seed, in order:
/// the same seed always gives the same values.
std::vector<float> randomValues(size_t n, unsigned seed, float scale = 1.0f);

/// Runs model over x in blocks of `block` frames (the last block may be shorter) and returns
/// the whole output. x holds one vector per input channel, all of the same non-zero length; the
/// result holds one vector per output channel of that length. block > 0.
std::vector<std::vector<float>> processInBlocks(nam::DSP& model, const std::vector<std::vector<float>>& x, int block);

/// The text of the exception f throws, or "(no exception)" when it throws nothing.
std::string errorOf(const std::function<void()>& f);
} // namespace orvel::test
