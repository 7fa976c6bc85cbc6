// The hot kernels, compiled once per instruction-set variant: the including file defines
// ORVEL_KERNEL_NAMESPACE and is compiled with that variant's -march.
//
// Everything here has internal linkage (an anonymous namespace, intrinsics only, no Eigen or
// standard-library templates) except ORVEL_KERNEL_NAMESPACE::table(). Otherwise an inline
// function instantiated in two variants would share one mangled name, and the linker could keep
// the AVX-512 copy and call it from baseline code. The symbol check in tests/ guards this.

#include "kernels/KernelTable.h"

#include <immintrin.h>

#if !defined(__SSE4_1__)
#error "The kernels need at least x86-64-v2 (SSE4.1)"
#endif

namespace nam::kernels::ORVEL_KERNEL_NAMESPACE
{
namespace
{
// ---- Eight-lane vectors: __m256 with AVX2/FMA, a pair of __m128 below that ----------------
#if defined(__AVX2__) && defined(__FMA__)
struct Op8
{
    using V = __m256;
    static constexpr int W = 8;
    static V load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) noexcept { _mm256_storeu_ps(p, v); }
    static V splat(float x) noexcept { return _mm256_set1_ps(x); }
    static V zero() noexcept { return _mm256_setzero_ps(); }
    static V add(V a, V b) noexcept { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) noexcept { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) noexcept { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) noexcept { return _mm256_div_ps(a, b); }
    static V fma(V a, V b, V c) noexcept { return _mm256_fmadd_ps(a, b, c); }
    static V fnma(V a, V b, V c) noexcept { return _mm256_fnmadd_ps(a, b, c); }
    // The input second: a NaN there comes out.
    static V min(V bound, V x) noexcept { return _mm256_min_ps(bound, x); }
    static V max(V bound, V x) noexcept { return _mm256_max_ps(bound, x); }
    static V rcp(V x) noexcept { return _mm256_rcp_ps(x); }
    static V abs(V x) noexcept { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
    /// y (sign bit clear) with the sign of x.
    static V withSignOf(V y, V x) noexcept { return _mm256_or_ps(y, _mm256_and_ps(_mm256_set1_ps(-0.0f), x)); }
    static V round(V x) noexcept { return _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    /// 2^n for integral n in [-126, 127] held as floats.
    static V pow2(V n) noexcept
    {
        const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
        return _mm256_castsi256_ps(e);
    }
    /// The first count (1 .. 7) lanes: masked lanes are neither read nor written.
    using Mask = __m256i;
    static Mask mask(int count) noexcept
    {
        alignas(32) static const int lanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8 - count));
    }
    static V loadMasked(const float* p, Mask m) noexcept { return _mm256_maskload_ps(p, m); }
    static void storeMasked(float* p, V v, Mask m) noexcept { _mm256_maskstore_ps(p, m, v); }
};
#else
struct Op8
{
    struct V
    {
        __m128 lo, hi;
    };
    static constexpr int W = 8;
    static V load(const float* p) noexcept { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    static void store(float* p, V v) noexcept
    {
        _mm_storeu_ps(p, v.lo);
        _mm_storeu_ps(p + 4, v.hi);
    }
    static V splat(float x) noexcept { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
    static V zero() noexcept { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
    static V add(V a, V b) noexcept { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
    static V sub(V a, V b) noexcept { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
    static V mul(V a, V b) noexcept { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
    static V div(V a, V b) noexcept { return {_mm_div_ps(a.lo, b.lo), _mm_div_ps(a.hi, b.hi)}; }
    static V fma(V a, V b, V c) noexcept { return add(mul(a, b), c); }
    static V fnma(V a, V b, V c) noexcept { return sub(c, mul(a, b)); }
    static V min(V bound, V x) noexcept { return {_mm_min_ps(bound.lo, x.lo), _mm_min_ps(bound.hi, x.hi)}; }
    static V max(V bound, V x) noexcept { return {_mm_max_ps(bound.lo, x.lo), _mm_max_ps(bound.hi, x.hi)}; }
    static V rcp(V x) noexcept { return {_mm_rcp_ps(x.lo), _mm_rcp_ps(x.hi)}; }
    static V abs(V x) noexcept
    {
        const __m128 sign = _mm_set1_ps(-0.0f);
        return {_mm_andnot_ps(sign, x.lo), _mm_andnot_ps(sign, x.hi)};
    }
    static V withSignOf(V y, V x) noexcept
    {
        const __m128 sign = _mm_set1_ps(-0.0f);
        return {_mm_or_ps(y.lo, _mm_and_ps(sign, x.lo)), _mm_or_ps(y.hi, _mm_and_ps(sign, x.hi))};
    }
    static V round(V x) noexcept
    {
        return {_mm_round_ps(x.lo, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                _mm_round_ps(x.hi, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
    }
    static __m128 pow2Half(__m128 n) noexcept
    {
        return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23));
    }
    static V pow2(V n) noexcept { return {pow2Half(n.lo), pow2Half(n.hi)}; }
    /// The first count (1 .. 7) lanes, through a copy: no masked moves below AVX.
    using Mask = int;
    static Mask mask(int count) noexcept { return count; }
    static V loadMasked(const float* p, Mask count) noexcept
    {
        alignas(16) float lanes[8] = {};
        for (int k = 0; k < count; ++k)
            lanes[k] = p[k];
        return load(lanes);
    }
    static void storeMasked(float* p, V v, Mask count) noexcept
    {
        alignas(16) float lanes[8];
        store(lanes, v);
        for (int k = 0; k < count; ++k)
            p[k] = lanes[k];
    }
};
#endif

#if defined(__AVX512F__)
struct Op16
{
    using V = __m512;
    static constexpr int W = 16;
    static V load(const float* p) noexcept { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) noexcept { _mm512_storeu_ps(p, v); }
    static V splat(float x) noexcept { return _mm512_set1_ps(x); }
    static V zero() noexcept { return _mm512_setzero_ps(); }
    static V add(V a, V b) noexcept { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) noexcept { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) noexcept { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) noexcept { return _mm512_div_ps(a, b); }
    static V fma(V a, V b, V c) noexcept { return _mm512_fmadd_ps(a, b, c); }
    static V fnma(V a, V b, V c) noexcept { return _mm512_fnmadd_ps(a, b, c); }
    // Zero-masked with every lane kept: the plain forms start from an undefined vector, which
    // GCC 12 reports as read uninitialized.
    static V min(V bound, V x) noexcept { return _mm512_maskz_min_ps(0xFFFF, bound, x); }
    static V max(V bound, V x) noexcept { return _mm512_maskz_max_ps(0xFFFF, bound, x); }
    static V rcp(V x) noexcept { return _mm512_rcp14_ps(x); }
    static V abs(V x) noexcept { return _mm512_abs_ps(x); }
    static V withSignOf(V y, V x) noexcept
    {
        return _mm512_castsi512_ps(_mm512_ternarylogic_epi32(_mm512_castps_si512(y), _mm512_castps_si512(x),
                                                             _mm512_set1_epi32((int) 0x80000000u), 0xF8)); // y | (x & m)
    }
    static V round(V x) noexcept { return _mm512_roundscale_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static V pow2(V n) noexcept
    {
        const __m512i e = _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23);
        return _mm512_castsi512_ps(e);
    }
};
using OpWide = Op16;
#else
using OpWide = Op8;
#endif

// ---- Activations ---------------------------------------------------------------------------

// tanh(x) = x P(x^2) / Q(x^2) with P and Q of degree 4, fitted (minimax) to tanh on [0, 8.3]
// together with its limit 1 beyond, where |x| is clamped: within 4e-7 of tanh for every float
// (the rounding of the evaluation included), and P(0) = Q(0) = 1 so that tanh(x) = x near zero.
// It runs on |x| and takes the sign back at the end, so the clamps are one minimum each and the
// rest is bit logic, which the CPU may issue beside the multiply-adds of the products around it.
// Exact: P / Q by division, one operation beside the products (for their epilogues and long
// runs). Otherwise by the reciprocal estimate and one correction of the quotient, within 4.4e-7:
// shorter latency and no divider, for the LSTM step's dependent chain, which also divides in its
// sigmoids. NaN stays NaN.
template <class O, bool Exact = true> inline typename O::V tanhV(typename O::V a) noexcept
{
    using V = typename O::V;
    const V x = O::min(O::splat(8.3f), O::abs(a));
    const V s = O::mul(x, x);
    V p = O::fma(O::splat(1.2559226385269147e-08f), s, O::splat(1.99091905069682e-05f));
    p = O::fma(p, s, O::splat(0.003449339528294558f));
    p = O::fma(p, s, O::splat(0.13341365228613974f));
    p = O::fma(p, s, O::splat(1.0f));
    p = O::mul(p, x);
    V q = O::fma(O::splat(7.410823516256336e-07f), s, O::splat(0.00032122725246569363f));
    q = O::fma(q, s, O::splat(0.025698530940236317f));
    q = O::fma(q, s, O::splat(0.46674701054416673f));
    q = O::fma(q, s, O::splat(1.0f));
    V y;
    if constexpr (Exact)
        y = O::div(p, q);
    else
    {
        const V r = O::rcp(q);
        y = O::mul(p, r);
        y = O::fma(r, O::fnma(q, y, p), y); // y += r (p - q y)
    }
    // The quotient may round one step above 1 near the clamp.
    return O::withSignOf(O::min(O::splat(1.0f), y), a);
}

// exp by range reduction, x = n ln 2 + r with |r| <= ln 2 / 2 (ln 2 split in two parts so n ln 2
// is exact), and a degree-7 polynomial for e^r (Cephes' coefficients): within 2 ulp. x is
// clamped so that 2^n stays a normal float; below the range the result is ~1e-38, above it
// ~2^127, which is what the sigmoid needs.
template <class O> inline typename O::V expV(typename O::V a) noexcept
{
    using V = typename O::V;
    V x = O::min(O::splat(88.3f), a);
    x = O::max(O::splat(-87.3f), x);
    const V n = O::round(O::mul(x, O::splat(1.44269504088896341f)));
    V r = O::fnma(n, O::splat(0.693359375f), x);
    r = O::fnma(n, O::splat(-2.12194440e-4f), r);
    // Estrin's scheme: fewer dependent steps than Horner's, which matters in the LSTM's chain.
    const V r2 = O::mul(r, r);
    const V c01 = O::fma(r, O::splat(1.6666665459e-1f), O::splat(5.0000001201e-1f));
    const V c23 = O::fma(r, O::splat(8.3334519073e-3f), O::splat(4.1665795894e-2f));
    const V c45 = O::fma(r, O::splat(1.9875691500e-4f), O::splat(1.3981999507e-3f));
    const V c = O::fma(O::fma(c45, r2, c23), r2, c01);
    const V p = O::fma(r2, c, O::add(r, O::splat(1.0f)));
    return O::mul(p, O::pow2(n));
}

template <class O> inline typename O::V sigmoidV(typename O::V x) noexcept
{
    const typename O::V one = O::splat(1.0f);
    return O::div(one, O::add(one, expV<O>(O::sub(O::zero(), x))));
}

// A partial vector goes through a stack buffer, so the tails share the vector code's rounding.
template <class O, class F> inline void applyInPlace(float* data, long count, F f) noexcept
{
    long i = 0;
    for (; i + O::W <= count; i += O::W)
        O::store(data + i, f(O::load(data + i)));
    if (i < count)
    {
        alignas(64) float tmp[O::W] = {};
        const long rest = count - i;
        for (long k = 0; k < rest; ++k)
            tmp[k] = data[i + k];
        O::store(tmp, f(O::load(tmp)));
        for (long k = 0; k < rest; ++k)
            data[i + k] = tmp[k];
    }
}

void tanhInPlace(float* data, long count) noexcept
{
    applyInPlace<OpWide>(data, count, [](OpWide::V v) noexcept { return tanhV<OpWide>(v); });
}

void sigmoidInPlace(float* data, long count) noexcept
{
    applyInPlace<OpWide>(data, count, [](OpWide::V v) noexcept { return sigmoidV<OpWide>(v); });
}

// ---- LSTM step -----------------------------------------------------------------------------

// preActivation = bias + gates z over N vectors of rows from r0: each column of the gates is
// scaled by one z entry (a broadcast) and added. The columns are dealt round S partial sums:
// one step waits on the last one's hidden state, so the length of the chain of dependent
// multiply-adds, not their number, sets its time.
template <class O, int N, int S> inline void gateRows(const LstmLayer& l, int rows, int r0, int columns) noexcept
{
    using V = typename O::V;
    V acc[S][N];
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j)
    {
        acc[0][j] = O::load(l.bias + r0 + j * O::W);
#pragma GCC unroll 4
        for (int s = 1; s < S; ++s)
            acc[s][j] = O::zero();
    }
    const float* w = l.gates + r0;
    int k = 0;
    for (; k + S <= columns; k += S, w += S * rows)
    {
#pragma GCC unroll 4
        for (int s = 0; s < S; ++s)
        {
            const V zk = O::splat(l.z[k + s]);
#pragma GCC unroll 16
            for (int j = 0; j < N; ++j)
                acc[s][j] = O::fma(O::load(w + s * rows + j * O::W), zk, acc[s][j]);
        }
    }
    for (; k < columns; ++k, w += rows)
    {
        const V zk = O::splat(l.z[k]);
#pragma GCC unroll 16
        for (int j = 0; j < N; ++j)
            acc[0][j] = O::fma(O::load(w + j * O::W), zk, acc[0][j]);
    }
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j)
    {
        if constexpr (S == 4)
            acc[0][j] = O::add(O::add(acc[0][j], acc[1][j]), O::add(acc[2][j], acc[3][j]));
        else if constexpr (S == 2)
            acc[0][j] = O::add(acc[0][j], acc[1][j]);
        O::store(l.preActivation + r0 + j * O::W, acc[0][j]);
    }
}

template <class O, int N, int S> inline void allGateRows(const LstmLayer& l, int rows, int columns) noexcept
{
    int r = 0;
    for (; r + N * O::W <= rows; r += N * O::W)
        gateRows<O, N, S>(l, rows, r, columns);
    for (; r < rows; r += O::W)
        gateRows<O, 1, S>(l, rows, r, columns);
}

// c = i g + f c, h = o tanh(c) over W lanes from u.
template <class O> inline void cellLanes(const LstmLayer& l, int u) noexcept
{
    using V = typename O::V;
    const int Hp = l.paddedHidden;
    const float* p = l.preActivation;
    const V i = sigmoidV<O>(O::load(p + u));
    const V f = sigmoidV<O>(O::load(p + Hp + u));
    const V o = sigmoidV<O>(O::load(p + 2 * Hp + u));
    const V g = tanhV<O, false>(O::load(p + 3 * Hp + u));
    const V c = O::fma(f, O::load(l.cell + u), O::mul(i, g));
    O::store(l.cell + u, c);
    O::store(l.z + l.inputSize + u, O::mul(o, tanhV<O, false>(c)));
}

void lstmStep(const LstmLayer& l) noexcept
{
    const int Hp = l.paddedHidden;
    const int rows = 4 * Hp; // a multiple of 32, so of every vector width
    const int columns = l.inputSize + Hp;
    // As many accumulators as leave registers for the weights and the broadcasts.
#if defined(__AVX512F__)
    allGateRows<OpWide, 4, 4>(l, rows, columns);
#elif defined(__AVX2__)
    allGateRows<OpWide, 4, 2>(l, rows, columns);
#else
    allGateRows<OpWide, 2, 2>(l, rows, columns);
#endif
    // Padded lanes: zero weights and biases give i = f = o = 1/2, g = 0, so c and h stay 0.
    int u = 0;
    for (; u + OpWide::W <= Hp; u += OpWide::W)
        cellLanes<OpWide>(l, u);
    for (; u < Hp; u += Op8::W)
        cellLanes<Op8>(l, u);
}

// ---- Resampling window ---------------------------------------------------------------------

// Independent products summed as a tree: the window is too short for a chain of multiply-adds
// to hide its latency.
float dot32(const float* a, const float* b) noexcept
{
    using V = Op8::V;
    V s[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        s[j] = Op8::mul(Op8::load(a + 8 * j), Op8::load(b + 8 * j));
    alignas(32) float lanes[8];
    Op8::store(lanes, Op8::add(Op8::add(s[0], s[1]), Op8::add(s[2], s[3])));
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

// ---- Products ----------------------------------------------------------------------------

// The run-time choices of a product, fixed before its column loop: each block is compiled for
// one combination, so no flag is re-read (a vector store may alias it) and the activation stays
// inlined next to the accumulators. Every pointer already points at the block's first row.
struct Inputs
{
    const float* w;
    long ldw;
    const Source* sources;
    int numSources;
    const float* bias;
    const float* addend;
    long lda;
    float* y;
    long ldy;
    float* accumulate;
    long ldh;
};

// The same product from row r0 on.
inline Inputs fromRow(const Inputs& in, int r0) noexcept
{
    Inputs shifted = in;
    shifted.w += r0;
    shifted.bias = in.bias ? in.bias + r0 : nullptr;
    shifted.addend = in.addend ? in.addend + r0 : nullptr;
    shifted.y += r0;
    shifted.accumulate = in.accumulate ? in.accumulate + r0 : nullptr;
    return shifted;
}

// Register blocks: C columns of R x 8 rows. The weights of one input row are loaded once and
// used for every column of the block; the accumulators stay in registers across the inner loop.
template <int R, int C, bool Bias, bool Add, bool Tanh, bool Acc> inline void block(const Inputs& in, long t0) noexcept
{
    using O = Op8;
    using V = O::V;
    V acc[C][R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
    {
        const V b = Bias ? O::load(in.bias + 8 * r) : O::zero();
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c)
            acc[c][r] = Add ? O::add(b, O::load(in.addend + (t0 + c) * in.lda + 8 * r)) : b;
    }
    const float* wp = in.w;
    for (int s = 0; s < in.numSources; ++s)
    {
        const long st = in.sources[s].stride;
        const int rows = in.sources[s].rows;
        const float* x = in.sources[s].data + t0 * st;
        for (int i = 0; i < rows; ++i, wp += in.ldw, ++x)
        {
            V wr[R];
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r)
                wr[r] = O::load(wp + 8 * r);
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c)
            {
                const V v = O::splat(x[c * st]);
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r)
                    acc[c][r] = O::fma(wr[r], v, acc[c][r]);
            }
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r)
        {
            if constexpr (Tanh)
                acc[c][r] = tanhV<O>(acc[c][r]);
            O::store(in.y + (t0 + c) * in.ldy + 8 * r, acc[c][r]);
            if constexpr (Acc)
            {
                float* h = in.accumulate + (t0 + c) * in.ldh + 8 * r;
                O::store(h, O::add(O::load(h), acc[c][r]));
            }
        }
}

// The last rows when fewer than 8 are left: C columns of one masked vector, which reads and
// writes nothing beyond those rows (the weights' next column, the output's next frame).
template <int C, bool Bias, bool Add, bool Tanh, bool Acc>
inline void blockTail(const Inputs& in, long t0, Op8::Mask m) noexcept
{
    using O = Op8;
    using V = O::V;
    V acc[C];
    const V b = Bias ? O::loadMasked(in.bias, m) : O::zero();
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
        acc[c] = Add ? O::add(b, O::loadMasked(in.addend + (t0 + c) * in.lda, m)) : b;
    const float* wp = in.w;
    for (int s = 0; s < in.numSources; ++s)
    {
        const long st = in.sources[s].stride;
        const int rows = in.sources[s].rows;
        const float* x = in.sources[s].data + t0 * st;
        for (int i = 0; i < rows; ++i, wp += in.ldw, ++x)
        {
            const V wr = O::loadMasked(wp, m);
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c)
                acc[c] = O::fma(wr, O::splat(x[c * st]), acc[c]);
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
    {
        if constexpr (Tanh)
            acc[c] = tanhV<O>(acc[c]);
        O::storeMasked(in.y + (t0 + c) * in.ldy, acc[c], m);
        if constexpr (Acc)
        {
            float* h = in.accumulate + (t0 + c) * in.ldh;
            O::storeMasked(h, O::add(O::loadMasked(h, m), acc[c]), m);
        }
    }
}

#if defined(__AVX512F__)
// 16 rows are one 512-bit register: C columns of them, with 32 registers to hold them.
template <int C, bool Bias, bool Add, bool Tanh, bool Acc> inline void block16(const Inputs& in, long t0) noexcept
{
    using O = Op16;
    using V = O::V;
    V acc[C];
    const V b = Bias ? O::load(in.bias) : O::zero();
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
        acc[c] = Add ? O::add(b, O::load(in.addend + (t0 + c) * in.lda)) : b;
    const float* wp = in.w;
    for (int s = 0; s < in.numSources; ++s)
    {
        const long st = in.sources[s].stride;
        const int rows = in.sources[s].rows;
        const float* x = in.sources[s].data + t0 * st;
        for (int i = 0; i < rows; ++i, wp += in.ldw, ++x)
        {
            const V wr = O::load(wp);
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c)
                acc[c] = O::fma(wr, O::splat(x[c * st]), acc[c]);
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
    {
        if constexpr (Tanh)
            acc[c] = tanhV<O>(acc[c]);
        O::store(in.y + (t0 + c) * in.ldy, acc[c]);
        if constexpr (Acc)
        {
            float* h = in.accumulate + (t0 + c) * in.ldh;
            O::store(h, O::add(O::load(h), acc[c]));
        }
    }
}
#endif

// Row blocks of 16, then 8, then the rest, each over all the columns: a block's weights stay in
// the first-level cache while the columns pass.
template <bool Bias, bool Add, bool Tanh, bool Acc> void product(const Inputs& all, int rows, int n) noexcept
{
    int r0 = 0;
    for (; r0 + 16 <= rows; r0 += 16)
    {
        const Inputs in = fromRow(all, r0);
        long t = 0;
#if defined(__AVX512F__)
        for (; t + 12 <= n; t += 12)
            block16<12, Bias, Add, Tanh, Acc>(in, t);
        for (; t + 4 <= n; t += 4)
            block16<4, Bias, Add, Tanh, Acc>(in, t);
        for (; t < n; ++t)
            block16<1, Bias, Add, Tanh, Acc>(in, t);
#else
        for (; t + 6 <= n; t += 6)
            block<2, 6, Bias, Add, Tanh, Acc>(in, t);
        for (; t + 2 <= n; t += 2)
            block<2, 2, Bias, Add, Tanh, Acc>(in, t);
        for (; t < n; ++t)
            block<2, 1, Bias, Add, Tanh, Acc>(in, t);
#endif
    }
    if (r0 + 8 <= rows)
    {
        // Twelve chains of multiply-adds in flight: eight leave the pipes idle for part of
        // each multiply-add's latency.
        const Inputs in = fromRow(all, r0);
        long t = 0;
        for (; t + 12 <= n; t += 12)
            block<1, 12, Bias, Add, Tanh, Acc>(in, t);
        for (; t + 4 <= n; t += 4)
            block<1, 4, Bias, Add, Tanh, Acc>(in, t);
        for (; t < n; ++t)
            block<1, 1, Bias, Add, Tanh, Acc>(in, t);
        r0 += 8;
    }
    if (r0 < rows)
    {
        const Inputs in = fromRow(all, r0);
        const Op8::Mask m = Op8::mask(rows - r0);
        long t = 0;
        for (; t + 8 <= n; t += 8)
            blockTail<8, Bias, Add, Tanh, Acc>(in, t, m);
        for (; t < n; ++t)
            blockTail<1, Bias, Add, Tanh, Acc>(in, t, m);
    }
}

// The combinations in use: a convolution with its bias (and, in a WaveNet layer, its tanh and
// head sum), a layer 1x1 adding the residual, a plain product.
using Product = void (*)(const Inputs&, int, int) noexcept;
template <bool Bias, bool Add> Product pickEpilogue(bool tanh, bool accumulate) noexcept
{
    if (tanh)
        return accumulate ? product<Bias, Add, true, true> : product<Bias, Add, true, false>;
    return accumulate ? product<Bias, Add, false, true> : product<Bias, Add, false, false>;
}

bool multiplySources(float* y, long ldy, int rows, const float* w, const Source* sources, int numSources, int n,
                     const float* bias, const float* addend, long ldAddend, const Epilogue& ep) noexcept
{
    if (rows < 1)
        return false;
    const Inputs in{w, rows, sources, numSources, bias, addend, ldAddend, y, ldy, ep.accumulate, ep.ldAccumulate};
    const bool tanh = ep.tanh, accumulate = ep.accumulate != nullptr;
    Product f = nullptr;
    if (bias)
        f = addend ? pickEpilogue<true, true>(tanh, accumulate) : pickEpilogue<true, false>(tanh, accumulate);
    else
        f = addend ? pickEpilogue<false, true>(tanh, accumulate) : pickEpilogue<false, false>(tanh, accumulate);
    f(in, rows, n);
    return true;
}

constexpr KernelTable kTable = {
    ORVEL_KERNEL_VARIANT_NAME, multiplySources, tanhInPlace, sigmoidInPlace, lstmStep, dot32,
};
} // namespace

const KernelTable& table() noexcept
{
    return kTable;
}

} // namespace nam::kernels::ORVEL_KERNEL_NAMESPACE
