/*
 * Builds the parameters of one layer array by moving in its lists and then checking their shape.
 * It requires a head kernel size of at least 1 and at least one kernel size, and requires every
 * per-layer list to be as long as dilations. Only these lengths are checked here; channel sizes,
 * group counts and the receptive-field limits are checked by WaveNet::countWeights and
 * WaveNet::checkConfiguration.
 */
#include "wavenet/LayerArrayParams.h"

#include <stdexcept>
#include <string>

namespace nam::wavenet
{
namespace
{
// Throws std::invalid_argument naming both lengths. For example, 3 dilations against 2 kernel
// sizes gives "dilations size (3) must match kernel_sizes size (2)".
void checkCount(const char* what, size_t dilations, size_t count)
{
    if (dilations != count)
        throw std::invalid_argument("LayerArrayParams: dilations size (" + std::to_string(dilations) + ") must match " +
                                    what + " size (" + std::to_string(count) + ")");
}
} // namespace

LayerArrayParams::LayerArrayParams(int inputSize_, int conditionSize_, int headSize_, int headDilation_,
                                   int headKernelSize_, int channels_, int bottleneck_, std::vector<int> kernelSizes_,
                                   std::vector<int> dilations_,
                                   std::vector<activations::ActivationConfig> activationConfigs_,
                                   std::vector<GatingMode> gatingModes_, bool headBias_, int groupsInput_,
                                   int groupsInputMixin_, Layer1x1Params layer1x1_, Head1x1Params head1x1_,
                                   std::vector<activations::ActivationConfig> secondaryActivationConfigs_,
                                   std::array<FiLMParams, numFiLMPoints> filmParams_)
    : inputSize(inputSize_), conditionSize(conditionSize_), headSize(headSize_), headDilation(headDilation_),
      headKernelSize(headKernelSize_), channels(channels_), bottleneck(bottleneck_),
      kernelSizes(std::move(kernelSizes_)), dilations(std::move(dilations_)),
      activationConfigs(std::move(activationConfigs_)), gatingModes(std::move(gatingModes_)), headBias(headBias_),
      groupsInput(groupsInput_), groupsInputMixin(groupsInputMixin_), layer1x1(layer1x1_), head1x1(head1x1_),
      secondaryActivationConfigs(std::move(secondaryActivationConfigs_)), film(filmParams_)
{
    if (headKernelSize < 1)
        throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
    // Kernel sizes must match dilations in length, so a non-empty kernel list also rules out an
    // empty dilations list, and every array that passes has at least one layer.
    if (kernelSizes.empty())
        throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
    checkCount("kernel_sizes", dilations.size(), kernelSizes.size());
    checkCount("activation_configs", dilations.size(), activationConfigs.size());
    checkCount("gating_modes", dilations.size(), gatingModes.size());
    checkCount("secondary_activation_configs", dilations.size(), secondaryActivationConfigs.size());
}

} // namespace nam::wavenet
