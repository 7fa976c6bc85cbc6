#pragma once

#include "activations/ActivationConfig.h"

#include <array>
#include <vector>

namespace nam::wavenet
{
/// How a layer turns its 2 x bottleneck pre-activation rows into bottleneck rows (or none).
enum class GatingMode
{
    none = 0,
    gated = 1,
    blended = 2,
};

struct Layer1x1Params
{
    bool active = true;
    int groups = 1;
};

struct Head1x1Params
{
    bool active = false;
    int outChannels = 0;
    int groups = 1;
};

struct FiLMParams
{
    bool active = false;
    bool shift = false;
    int groups = 1;
};

/// The eight places where a layer can apply a FiLM block, in weight order.
enum FiLMPoint
{
    convPre = 0,
    convPost,
    inputMixinPre,
    inputMixinPost,
    activationPre,
    activationPost,
    layer1x1Post,
    head1x1Post,
    numFiLMPoints
};

/// The post-stack head: convolutions with an activation before each.
struct HeadConfig
{
    int inChannels = 0;
    int channels = 0;
    int outChannels = 0;
    std::vector<int> kernelSizes;
    activations::ActivationConfig activation;
};

/// Sizes and options of one layer array.
class LayerArrayParams
{
public:
    /// Throws std::invalid_argument when head_kernel_size < 1, kernel_sizes is empty, or the
    /// per-layer lists (kernel sizes, activations, gating modes, secondary activations) are
    /// not all as long as dilations.
    LayerArrayParams(int inputSize, int conditionSize, int headSize, int headDilation, int headKernelSize, int channels,
                     int bottleneck, std::vector<int> kernelSizes, std::vector<int> dilations,
                     std::vector<activations::ActivationConfig> activationConfigs, std::vector<GatingMode> gatingModes,
                     bool headBias, int groupsInput, int groupsInputMixin, Layer1x1Params layer1x1,
                     Head1x1Params head1x1, std::vector<activations::ActivationConfig> secondaryActivationConfigs,
                     std::array<FiLMParams, numFiLMPoints> filmParams);

    int inputSize;
    int conditionSize;
    int headSize;
    int headDilation;
    int headKernelSize;
    int channels;
    int bottleneck;
    std::vector<int> kernelSizes;
    std::vector<int> dilations;
    std::vector<activations::ActivationConfig> activationConfigs;
    std::vector<GatingMode> gatingModes;
    bool headBias;
    int groupsInput;
    int groupsInputMixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<activations::ActivationConfig> secondaryActivationConfigs;
    std::array<FiLMParams, numFiLMPoints> film;

    /// head1x1.outChannels when the head 1x1 is active, else the bottleneck.
    int headWidth() const noexcept { return head1x1.active ? head1x1.outChannels : bottleneck; }
    int numLayers() const noexcept { return (int) dilations.size(); }
};

} // namespace nam::wavenet
