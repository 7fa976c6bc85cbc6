/*
 * Computes y = bias + addend + W times the row-wise stack of several input sources, one output
 * column per frame, with AVX2/FMA kernels that keep a tile of results in registers. W is packed
 * column by column with a leading dimension equal to the row count (8 or 16). Each input channel,
 * taken source by source in order, contributes `rows` consecutive floats, so one weight pointer
 * runs across all sources. Every kernel starts its accumulators from bias and addend and runs the
 * fused multiply-adds. It then applies the optional tanh, stores to y and, if asked, adds the same
 * final values into the epilogue's accumulate matrix.
 */
#include "layers/MatrixKernels.h"

#include "activations/SimdTanh.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace nam::kernels
{
#if defined(__AVX2__) && defined(__FMA__)
namespace
{
// The accumulators are named locals rather than an array: the compiler then keeps all of them
// in registers across the inner loop instead of spilling them every step.

// 16 rows, 6 columns: 12 accumulators, 2 weight registers and one broadcast.
inline void sixColumns16(float* y, long ldy, const float* w, const Source* sources, int numSources, long t0,
                         const float* bias, const float* addend, long lda, const Epilogue& ep) noexcept
{
    // Bias holds 16 values, one per output row, split over two 8-lane registers; a null bias
    // starts from zero so the same code serves layers without one.
    const __m256 b0 = bias ? _mm256_loadu_ps(bias) : _mm256_setzero_ps();
    const __m256 b1 = bias ? _mm256_loadu_ps(bias + 8) : _mm256_setzero_ps();
    // Accumulator aCR holds tile column C (frame t0 + C) and register half R (rows 0-7 or 8-15);
    // each starts at the bias.
    __m256 a00 = b0, a01 = b1, a10 = b0, a11 = b1, a20 = b0, a21 = b1;
    __m256 a30 = b0, a31 = b1, a40 = b0, a41 = b1, a50 = b0, a51 = b1;
    if (addend)
    {
        // The addend has the output's row layout but its own column stride lda, so tile column c
        // is at p + c * lda. It is added before the products, so the tanh below sees bias + addend
        // + W x.
        const float* p = addend + t0 * lda;
#define ORVEL_ADD(c, x0, x1)                                                                                           \
    x0 = _mm256_add_ps(x0, _mm256_loadu_ps(p + (c) *lda));                                                             \
    x1 = _mm256_add_ps(x1, _mm256_loadu_ps(p + (c) *lda + 8));
        ORVEL_ADD(0, a00, a01)
        ORVEL_ADD(1, a10, a11) ORVEL_ADD(2, a20, a21) ORVEL_ADD(3, a30, a31) ORVEL_ADD(4, a40, a41)
            ORVEL_ADD(5, a50, a51)
#undef ORVEL_ADD
    }
    const float* wp = w;
    for (int s = 0; s < numSources; ++s)
    {
        // Channels within a source column are contiguous (++x steps one channel), while st steps
        // one frame, so frame c of channel i is read at x + c * st.
        const long st = sources[s].stride;
        const int rows = sources[s].rows;
        const float* x = sources[s].data + t0 * st;
        // wp advances 16 floats per input channel and is not reset between sources, so source 1's
        // weights follow all of source 0's in w.
        for (int i = 0; i < rows; ++i, wp += 16, ++x)
        {
            // Each weight column is loaded once per channel and reused for all six frames, so
            // weight loads are shared across the whole tile.
            const __m256 w0 = _mm256_loadu_ps(wp), w1 = _mm256_loadu_ps(wp + 8);
            __m256 v;
#define ORVEL_STEP(c, x0, x1)                                                                                          \
    v = _mm256_broadcast_ss(x + (c) *st);                                                                              \
    x0 = _mm256_fmadd_ps(w0, v, x0);                                                                                   \
    x1 = _mm256_fmadd_ps(w1, v, x1);
            ORVEL_STEP(0, a00, a01)
            ORVEL_STEP(1, a10, a11) ORVEL_STEP(2, a20, a21) ORVEL_STEP(3, a30, a31) ORVEL_STEP(4, a40, a41)
                ORVEL_STEP(5, a50, a51)
#undef ORVEL_STEP
        }
    }
    // tanh covers the whole sum, bias and addend included, and runs before the accumulate step, so
    // the accumulate target receives activated values.
    if (ep.tanh)
    {
        a00 = activations::simd::tanh8(a00), a01 = activations::simd::tanh8(a01);
        a10 = activations::simd::tanh8(a10), a11 = activations::simd::tanh8(a11);
        a20 = activations::simd::tanh8(a20), a21 = activations::simd::tanh8(a21);
        a30 = activations::simd::tanh8(a30), a31 = activations::simd::tanh8(a31);
        a40 = activations::simd::tanh8(a40), a41 = activations::simd::tanh8(a41);
        a50 = activations::simd::tanh8(a50), a51 = activations::simd::tanh8(a51);
    }
    // Tile column c lands at y + (t0 + c) * ldy, where ldy is the output's column stride.
    float* out = y + t0 * ldy;
#define ORVEL_STORE(c, x0, x1)                                                                                         \
    _mm256_storeu_ps(out + (c) *ldy, x0);                                                                              \
    _mm256_storeu_ps(out + (c) *ldy + 8, x1);
    ORVEL_STORE(0, a00, a01)
    ORVEL_STORE(1, a10, a11) ORVEL_STORE(2, a20, a21) ORVEL_STORE(3, a30, a31) ORVEL_STORE(4, a40, a41)
        ORVEL_STORE(5, a50, a51)
#undef ORVEL_STORE
            if (ep.accumulate)
    {
        // The accumulate target has its own column stride and is read, added to and written back,
        // so it must hold valid values on entry; if it were the same memory as y, the stored
        // result would be added to itself.
        float* h = ep.accumulate + t0 * ep.ldAccumulate;
        const long ldh = ep.ldAccumulate;
#define ORVEL_ACC(c, x0, x1)                                                                                           \
    _mm256_storeu_ps(h + (c) *ldh, _mm256_add_ps(_mm256_loadu_ps(h + (c) *ldh), x0));                                  \
    _mm256_storeu_ps(h + (c) *ldh + 8, _mm256_add_ps(_mm256_loadu_ps(h + (c) *ldh + 8), x1));
        ORVEL_ACC(0, a00, a01)
        ORVEL_ACC(1, a10, a11) ORVEL_ACC(2, a20, a21) ORVEL_ACC(3, a30, a31) ORVEL_ACC(4, a40, a41)
            ORVEL_ACC(5, a50, a51)
#undef ORVEL_ACC
    }
}

// 16 rows, 2 columns, for what is left after the six-column steps.
inline void twoColumns16(float* y, long ldy, const float* w, const Source* sources, int numSources, long t0,
                         const float* bias, const float* addend, long lda, const Epilogue& ep) noexcept
{
    // Same scheme as the six-column tile with two frames: four accumulators, and both frames'
    // inputs are broadcast once per channel.
    const __m256 b0 = bias ? _mm256_loadu_ps(bias) : _mm256_setzero_ps();
    const __m256 b1 = bias ? _mm256_loadu_ps(bias + 8) : _mm256_setzero_ps();
    __m256 a00 = b0, a01 = b1, a10 = b0, a11 = b1;
    if (addend)
    {
        const float* p = addend + t0 * lda;
        a00 = _mm256_add_ps(a00, _mm256_loadu_ps(p));
        a01 = _mm256_add_ps(a01, _mm256_loadu_ps(p + 8));
        a10 = _mm256_add_ps(a10, _mm256_loadu_ps(p + lda));
        a11 = _mm256_add_ps(a11, _mm256_loadu_ps(p + lda + 8));
    }
    const float* wp = w;
    for (int s = 0; s < numSources; ++s)
    {
        const long st = sources[s].stride;
        const int rows = sources[s].rows;
        const float* x = sources[s].data + t0 * st;
        for (int i = 0; i < rows; ++i, wp += 16, ++x)
        {
            const __m256 w0 = _mm256_loadu_ps(wp), w1 = _mm256_loadu_ps(wp + 8);
            const __m256 v0 = _mm256_broadcast_ss(x), v1 = _mm256_broadcast_ss(x + st);
            a00 = _mm256_fmadd_ps(w0, v0, a00);
            a01 = _mm256_fmadd_ps(w1, v0, a01);
            a10 = _mm256_fmadd_ps(w0, v1, a10);
            a11 = _mm256_fmadd_ps(w1, v1, a11);
        }
    }
    if (ep.tanh)
    {
        a00 = activations::simd::tanh8(a00), a01 = activations::simd::tanh8(a01);
        a10 = activations::simd::tanh8(a10), a11 = activations::simd::tanh8(a11);
    }
    float* out = y + t0 * ldy;
    _mm256_storeu_ps(out, a00);
    _mm256_storeu_ps(out + 8, a01);
    _mm256_storeu_ps(out + ldy, a10);
    _mm256_storeu_ps(out + ldy + 8, a11);
    if (ep.accumulate)
    {
        float* h = ep.accumulate + t0 * ep.ldAccumulate;
        const long ldh = ep.ldAccumulate;
        _mm256_storeu_ps(h, _mm256_add_ps(_mm256_loadu_ps(h), a00));
        _mm256_storeu_ps(h + 8, _mm256_add_ps(_mm256_loadu_ps(h + 8), a01));
        _mm256_storeu_ps(h + ldh, _mm256_add_ps(_mm256_loadu_ps(h + ldh), a10));
        _mm256_storeu_ps(h + ldh + 8, _mm256_add_ps(_mm256_loadu_ps(h + ldh + 8), a11));
    }
}

// 8 rows, 8 columns: 8 accumulators.
inline void eightColumns8(float* y, long ldy, const float* w, const Source* sources, int numSources, long t0,
                          const float* bias, const float* addend, long lda, const Epilogue& ep) noexcept
{
    // With only 8 rows, one register covers a column, so eight frames fit: a single weight load
    // per channel feeds eight fused multiply-adds.
    const __m256 b = bias ? _mm256_loadu_ps(bias) : _mm256_setzero_ps();
    __m256 a0 = b, a1 = b, a2 = b, a3 = b, a4 = b, a5 = b, a6 = b, a7 = b;
    if (addend)
    {
        const float* p = addend + t0 * lda;
        a0 = _mm256_add_ps(a0, _mm256_loadu_ps(p));
        a1 = _mm256_add_ps(a1, _mm256_loadu_ps(p + lda));
        a2 = _mm256_add_ps(a2, _mm256_loadu_ps(p + 2 * lda));
        a3 = _mm256_add_ps(a3, _mm256_loadu_ps(p + 3 * lda));
        a4 = _mm256_add_ps(a4, _mm256_loadu_ps(p + 4 * lda));
        a5 = _mm256_add_ps(a5, _mm256_loadu_ps(p + 5 * lda));
        a6 = _mm256_add_ps(a6, _mm256_loadu_ps(p + 6 * lda));
        a7 = _mm256_add_ps(a7, _mm256_loadu_ps(p + 7 * lda));
    }
    const float* wp = w;
    for (int s = 0; s < numSources; ++s)
    {
        const long st = sources[s].stride;
        const int rows = sources[s].rows;
        const float* x = sources[s].data + t0 * st;
        for (int i = 0; i < rows; ++i, wp += 8, ++x)
        {
            const __m256 w0 = _mm256_loadu_ps(wp);
            a0 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x), a0);
            a1 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x + st), a1);
            a2 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x + 2 * st), a2);
            a3 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x + 3 * st), a3);
            a4 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x + 4 * st), a4);
            a5 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x + 5 * st), a5);
            a6 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x + 6 * st), a6);
            a7 = _mm256_fmadd_ps(w0, _mm256_broadcast_ss(x + 7 * st), a7);
        }
    }
    if (ep.tanh)
    {
        a0 = activations::simd::tanh8(a0), a1 = activations::simd::tanh8(a1);
        a2 = activations::simd::tanh8(a2), a3 = activations::simd::tanh8(a3);
        a4 = activations::simd::tanh8(a4), a5 = activations::simd::tanh8(a5);
        a6 = activations::simd::tanh8(a6), a7 = activations::simd::tanh8(a7);
    }
    float* out = y + t0 * ldy;
    _mm256_storeu_ps(out, a0);
    _mm256_storeu_ps(out + ldy, a1);
    _mm256_storeu_ps(out + 2 * ldy, a2);
    _mm256_storeu_ps(out + 3 * ldy, a3);
    _mm256_storeu_ps(out + 4 * ldy, a4);
    _mm256_storeu_ps(out + 5 * ldy, a5);
    _mm256_storeu_ps(out + 6 * ldy, a6);
    _mm256_storeu_ps(out + 7 * ldy, a7);
    if (ep.accumulate)
    {
        float* h = ep.accumulate + t0 * ep.ldAccumulate;
        const long ldh = ep.ldAccumulate;
        const __m256 results[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
        for (int c = 0; c < 8; ++c)
            _mm256_storeu_ps(h + c * ldh, _mm256_add_ps(_mm256_loadu_ps(h + c * ldh), results[c]));
    }
}

// One column of R x 8 rows, for the columns left over.
template <int R>
inline void oneColumn(float* y, long ldy, const float* w, const Source* sources, int numSources, long t,
                      const float* bias, const float* addend, long lda, const Epilogue& ep) noexcept
{
    // R is the number of 8-row registers per column: 2 for 16 rows, 1 for 8. It handles the single
    // frame t, so it covers any leftover count.
    __m256 acc[R];
    for (int r = 0; r < R; ++r)
    {
        acc[r] = bias ? _mm256_loadu_ps(bias + 8 * r) : _mm256_setzero_ps();
        if (addend)
            acc[r] = _mm256_add_ps(acc[r], _mm256_loadu_ps(addend + t * lda + 8 * r));
    }
    const float* wp = w;
    for (int s = 0; s < numSources; ++s)
    {
        const int rows = sources[s].rows;
        const float* x = sources[s].data + t * sources[s].stride;
        for (int i = 0; i < rows; ++i, wp += 8 * R)
        {
            // Channels are reached as x + i instead of by stepping x, with the same layout:
            // contiguous channels within one frame.
            const __m256 v = _mm256_broadcast_ss(x + i);
            for (int r = 0; r < R; ++r)
                acc[r] = _mm256_fmadd_ps(_mm256_loadu_ps(wp + 8 * r), v, acc[r]);
        }
    }
    for (int r = 0; r < R; ++r)
    {
        if (ep.tanh)
            acc[r] = activations::simd::tanh8(acc[r]);
        _mm256_storeu_ps(y + t * ldy + 8 * r, acc[r]);
        if (ep.accumulate)
        {
            float* h = ep.accumulate + t * ep.ldAccumulate + 8 * r;
            _mm256_storeu_ps(h, _mm256_add_ps(_mm256_loadu_ps(h), acc[r]));
        }
    }
}
} // namespace

// Only these two row counts have kernels; callers must take another path for any other count.
bool supportsRows(int rows) noexcept
{
    return rows == 8 || rows == 16;
}

bool multiplySources(float* y, long ldy, int rows, const float* w, const Source* sources, int numSources, int n,
                     const float* bias, const float* addend, long ldAddend, const Epilogue& ep) noexcept
{
    // t carries over from each loop to the next, so each narrower kernel covers only the frames
    // the wider one left. For rows = 16 and n = 15, two six-column steps cover frames 0-11, one
    // two-column step covers frames 12-13, and oneColumn covers frame 14.
    long t = 0;
    if (rows == 16)
    {
        for (; t + 6 <= n; t += 6)
            sixColumns16(y, ldy, w, sources, numSources, t, bias, addend, ldAddend, ep);
        for (; t + 2 <= n; t += 2)
            twoColumns16(y, ldy, w, sources, numSources, t, bias, addend, ldAddend, ep);
        for (; t < n; ++t)
            oneColumn<2>(y, ldy, w, sources, numSources, t, bias, addend, ldAddend, ep);
        return true;
    }
    if (rows == 8)
    {
        // For rows = 8 and n = 20, two eight-column steps cover frames 0-15 and oneColumn covers
        // the last four.
        for (; t + 8 <= n; t += 8)
            eightColumns8(y, ldy, w, sources, numSources, t, bias, addend, ldAddend, ep);
        for (; t < n; ++t)
            oneColumn<1>(y, ldy, w, sources, numSources, t, bias, addend, ldAddend, ep);
        return true;
    }
    // Any other row count returns false before touching y or the accumulate target.
    return false;
}
#else
// Without AVX2 and FMA no row count is supported, so callers always take their fallback.
bool supportsRows(int) noexcept
{
    return false;
}

bool multiplySources(float*, long, int, const float*, const Source*, int, int, const float*, const float*, long,
                     const Epilogue&) noexcept
{
    return false;
}
#endif

} // namespace nam::kernels
