#pragma once

namespace nam::kernels
{
/// One column-major input of a product: rows x numFrames floats, column c at data + c x stride.
struct Source
{
    const float* data;
    long stride;
    int rows;
};

/// What happens to a result column before and after it is stored: tanh applied in place, then
/// the stored values added to accumulate (same rows, column stride ldAccumulate) when not null.
struct Epilogue
{
    bool tanh = false;
    float* accumulate = nullptr;
    long ldAccumulate = 0;
};

/// One LSTM layer's packed weights and state, as LSTMCell lays them out.
///
/// Hp is the hidden size rounded up to kLstmPad. gates is column-major, 4Hp x (I + Hp); its row
/// blocks of Hp are the input, forget and output gates (the three sigmoid gates side by side)
/// and then the cell candidate; rows and columns beyond H in each block are zero. bias: 4Hp.
/// z: I + Hp, the layer input then the hidden state (padding entries stay zero). cell: Hp.
/// preActivation: 4Hp scratch. All pointers non-null unless H is 0.
struct LstmLayer
{
    static constexpr int kLstmPad = 8;

    const float* gates;
    const float* bias;
    float* z;
    float* cell;
    float* preActivation;
    int inputSize;
    int paddedHidden;
};

/// The hot kernels of one instruction-set variant. Every entry allocates nothing, locks nothing
/// and makes no system call.
struct KernelTable
{
    const char* name;

    /// y = bias + addend + W x [source 0; source 1; ...] over numFrames columns, where the
    /// sources stand stacked on top of each other without being copied. W is column-major,
    /// rows x (sum of source rows), contiguous; y and addend have column strides ldy and
    /// ldAddend; bias (rows) and addend may be null. Any row count from 1 (blocks of 16 and 8
    /// rows, then masked vectors for the rest); it needs no work buffer. Returns false (and
    /// touches nothing) for rows < 1.
    bool (*multiplySources)(float* y, long ldy, int rows, const float* w, const Source* sources, int numSources,
                            int numFrames, const float* bias, const float* addend, long ldAddend,
                            const Epilogue& epilogue) noexcept;

    /// tanh of count values in place; largest difference from the exact value below 5e-7,
    /// the result within [-1, 1], NaN stays NaN.
    void (*tanhInPlace)(float* data, long count) noexcept;

    /// 1 / (1 + exp(-x)) of count values in place, within a few ulp; NaN stays NaN.
    void (*sigmoidInPlace)(float* data, long count) noexcept;

    /// One LSTM step: preActivation = bias + gates z, then the cell and the hidden state
    /// (written into z after the input) from the gate equations.
    void (*lstmStep)(const LstmLayer& layer) noexcept;

    /// Sum of a[j] b[j] for j < 32 (one resampling window). No alignment needed.
    float (*dot32)(const float* a, const float* b) noexcept;
};

} // namespace nam::kernels
