#pragma once

// Vectorised tanh shared by the Tanh activation and the fused layer products: an odd rational
// approximation of degree 13/6 on [-7.99881, 7.99881] (Eigen's coefficients), its division
// replaced by a reciprocal estimate refined by one Newton step, and the result clamped to
// [-1, 1]. Largest difference from std::tanh: below ActivationTanh::kMaxError. NaN stays NaN.

#include <cmath>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace nam::activations::simd
{
inline float tanhScalar(float a) noexcept
{
    if (std::isnan(a))
        return a;
    if (std::fabs(a) < 0.0004f)
        return a;
    const float x =
        a > 7.99881172180175781f ? 7.99881172180175781f : (a < -7.99881172180175781f ? -7.99881172180175781f : a);
    const float x2 = x * x;
    float p = x2 * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = x2 * p + -8.60467152213735e-11f;
    p = x2 * p + 5.12229709037114e-08f;
    p = x2 * p + 1.48572235717979e-05f;
    p = x2 * p + 6.37261928875436e-04f;
    p = x2 * p + 4.89352455891786e-03f;
    p = x * p;
    float q = x2 * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = x2 * q + 2.26843463243900e-03f;
    q = x2 * q + 4.89352518554385e-03f;
    const float y = p / q;
    return y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
}

#if defined(__AVX2__) && defined(__FMA__)
inline __m256 tanh8(__m256 a) noexcept
{
    const __m256 clamp = _mm256_set1_ps(7.99881172180175781f);
    const __m256 one = _mm256_set1_ps(1.0f);
    // min/max with the input second: a NaN input passes through.
    __m256 x = _mm256_min_ps(clamp, a);
    x = _mm256_max_ps(_mm256_sub_ps(_mm256_setzero_ps(), clamp), x);
    const __m256 x2 = _mm256_mul_ps(x, x);
    __m256 p = _mm256_fmadd_ps(x2, _mm256_set1_ps(-2.76076847742355e-16f), _mm256_set1_ps(2.00018790482477e-13f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(-8.60467152213735e-11f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(5.12229709037114e-08f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(1.48572235717979e-05f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(6.37261928875436e-04f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(4.89352455891786e-03f));
    p = _mm256_mul_ps(x, p);
    __m256 q = _mm256_fmadd_ps(x2, _mm256_set1_ps(1.19825839466702e-06f), _mm256_set1_ps(1.18534705686654e-04f));
    q = _mm256_fmadd_ps(x2, q, _mm256_set1_ps(2.26843463243900e-03f));
    q = _mm256_fmadd_ps(x2, q, _mm256_set1_ps(4.89352518554385e-03f));
    // 1/q from the 12-bit estimate and one Newton step: r' = r (2 - q r).
    __m256 r = _mm256_rcp_ps(q);
    r = _mm256_mul_ps(r, _mm256_fnmadd_ps(q, r, _mm256_set1_ps(2.0f)));
    __m256 y = _mm256_mul_ps(p, r);
    y = _mm256_min_ps(one, y);
    y = _mm256_max_ps(_mm256_sub_ps(_mm256_setzero_ps(), one), y);
    // Near zero tanh(x) = x to float precision.
    const __m256 absA = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
    const __m256 tiny = _mm256_cmp_ps(absA, _mm256_set1_ps(0.0004f), _CMP_LT_OQ);
    return _mm256_blendv_ps(y, a, tiny);
}
#endif

/// tanh of count values in place.
inline void tanhInPlace(float* data, long count) noexcept
{
    long i = 0;
#if defined(__AVX2__) && defined(__FMA__)
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(data + i, tanh8(_mm256_loadu_ps(data + i)));
#endif
    for (; i < count; ++i)
        data[i] = tanhScalar(data[i]);
}

} // namespace nam::activations::simd
