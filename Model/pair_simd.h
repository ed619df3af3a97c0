// Lane-parallel single-precision arithmetic for the pair kernels (pair_rows.h; also the set-up's
// cells and the distance histogram), in three builds chosen by the compiler's target: AVX-512
// (16 lanes), AVX2 with FMA (8 lanes) and plain C++ (1 lane), so one kernel template compiles to
// each. Only what the force laws and the distance histogram need is here.
#pragma once
#include <cmath>
#include <cstdint>
#if defined(__AVX512F__) || defined(__AVX2__)
// GCC 12's intrinsics start some results from a deliberately undefined register and then warn
// about it where they are inlined; the value is fully overwritten.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
#include "Model/potentials.h"

namespace simd {

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#define CORVANE_SIMD_AVX512 1
#elif defined(__AVX2__) && defined(__FMA__)
#define CORVANE_SIMD_AVX2 1
#endif

// The lanes this build's kernels use: "avx512", "avx2" or "portable".
inline const char* Flavour() {
#if defined(CORVANE_SIMD_AVX512)
    return "avx512";
#elif defined(CORVANE_SIMD_AVX2)
    return "avx2";
#else
    return "portable";
#endif
}

// Cody-Waite split of ln 2 for single precision: the high part has 9 significant bits, so k times
// it is exact for the |k| < 2^15 that occur here.
const float c_log2e_f = 1.44269504f;
const float c_ln2_hi_f = 0.693359375f;
const float c_ln2_lo_f = -2.12194440e-4f;

#if defined(CORVANE_SIMD_AVX512)

const int W = 16;

struct F {
    __m512 v;
};
struct M {
    __mmask16 m;
};

inline F set1(float a) { return F{_mm512_set1_ps(a)}; }
inline F zero() { return F{_mm512_setzero_ps()}; }
inline F load(const float* p) { return F{_mm512_loadu_ps(p)}; }
inline F load(const float* p, M m) { return F{_mm512_maskz_loadu_ps(m.m, p)}; }
inline void store(float* p, F a) { _mm512_storeu_ps(p, a.v); }
inline void store(float* p, F a, M m) { _mm512_mask_storeu_ps(p, m.m, a.v); }
inline M all() { return M{__mmask16(0xFFFF)}; }
// Lane l holds base + l (exact for the indices of any roster).
inline F iota(int base) {
    return F{_mm512_add_ps(_mm512_set1_ps(float(base)),
                           _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15))};
}
inline M first(int n) { return M{__mmask16(n >= 16 ? 0xFFFF : (1u << n) - 1u)}; }
inline F operator+(F a, F b) { return F{_mm512_add_ps(a.v, b.v)}; }
inline F operator-(F a, F b) { return F{_mm512_sub_ps(a.v, b.v)}; }
inline F operator*(F a, F b) { return F{_mm512_mul_ps(a.v, b.v)}; }
inline F operator/(F a, F b) { return F{_mm512_div_ps(a.v, b.v)}; }
inline F sqrt(F a) { return F{_mm512_sqrt_ps(a.v)}; }
inline F rsqrt(F a) { return F{_mm512_rsqrt14_ps(a.v)}; }
// a * b - c with one rounding.
inline F fms(F a, F b, F c) { return F{_mm512_fmsub_ps(a.v, b.v, c.v)}; }
inline F floor(F a) { return F{_mm512_roundscale_ps(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)}; }
inline M operator<(F a, F b) { return M{_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline M operator>(F a, F b) { return M{_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)}; }
inline M operator>=(F a, F b) { return M{_mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OQ)}; }
inline M operator<=(F a, F b) { return M{_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ)}; }
inline M operator&(M a, M b) { return M{__mmask16(a.m & b.m)}; }
inline M operator|(M a, M b) { return M{__mmask16(a.m | b.m)}; }
inline bool any(M a) { return a.m != 0; }
// Bit l set for active lane l.
inline unsigned bits(M a) { return a.m; }
// m ? a : 0
inline F sel(M m, F a) { return F{_mm512_maskz_mov_ps(m.m, a.v)}; }
inline float hsum(F a) { return _mm512_reduce_add_ps(a.v); }

struct I {
    __m512i v;
};
// int(a) rounded toward zero (a within int range).
inline I to_int(F a) { return I{_mm512_cvttps_epi32(a.v)}; }
inline I iset1(int a) { return I{_mm512_set1_epi32(a)}; }
inline I iload(const int* p) { return I{_mm512_loadu_si512(p)}; }
inline I iadd(I a, I b) { return I{_mm512_add_epi32(a.v, b.v)}; }
inline I isel(M m, I a, I b) { return I{_mm512_mask_blend_epi32(m.m, b.v, a.v)}; }
inline void istore(int* p, I a) { _mm512_storeu_si512(p, a.v); }
inline F round(F a) { return F{_mm512_roundscale_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
// base[a] per lane.
inline F gather(const float* base, I a) { return F{_mm512_i32gather_ps(a.v, base, 4)}; }

inline F fma(F a, F b, F c) { return F{_mm512_fmadd_ps(a.v, b.v, c.v)}; }
// c - a * b with one rounding.
inline F fnma(F a, F b, F c) { return F{_mm512_fnmadd_ps(a.v, b.v, c.v)}; }
inline F rcp(F a) { return F{_mm512_rcp14_ps(a.v)}; }
// a * 2^k for whole-numbered k.
inline F scale2(F a, F k) { return F{_mm512_scalef_ps(a.v, k.v)}; }

// Double-precision lanes for the energy (DF): the W single-precision lanes as two halves of 8.
struct DF {
    __m512d lo, hi;
};
inline DF dset1(double a) { return DF{_mm512_set1_pd(a), _mm512_set1_pd(a)}; }
inline DF widen(F a) {
    return DF{_mm512_cvtps_pd(_mm512_castps512_ps256(a.v)), _mm512_cvtps_pd(_mm512_extractf32x8_ps(a.v, 1))};
}
inline DF dload(const double* p) { return DF{_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8)}; }
inline DF dload(const double* p, M m) {
    return DF{_mm512_maskz_loadu_pd(__mmask8(m.m), p), _mm512_maskz_loadu_pd(__mmask8(m.m >> 8), p + 8)};
}
inline DF operator+(DF a, DF b) { return DF{_mm512_add_pd(a.lo, b.lo), _mm512_add_pd(a.hi, b.hi)}; }
inline DF operator-(DF a, DF b) { return DF{_mm512_sub_pd(a.lo, b.lo), _mm512_sub_pd(a.hi, b.hi)}; }
inline DF operator*(DF a, DF b) { return DF{_mm512_mul_pd(a.lo, b.lo), _mm512_mul_pd(a.hi, b.hi)}; }
// m ? a : 0
inline DF dsel(M m, DF a) {
    return DF{_mm512_maskz_mov_pd(__mmask8(m.m), a.lo), _mm512_maskz_mov_pd(__mmask8(m.m >> 8), a.hi)};
}
inline double dhsum(DF a) { return _mm512_reduce_add_pd(_mm512_add_pd(a.lo, a.hi)); }
inline DF dround(DF a) {
    return DF{_mm512_roundscale_pd(a.lo, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
              _mm512_roundscale_pd(a.hi, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
inline DF dscale2(DF a, DF k) { return DF{_mm512_scalef_pd(a.lo, k.lo), _mm512_scalef_pd(a.hi, k.hi)}; }

#elif defined(CORVANE_SIMD_AVX2)

const int W = 8;

struct F {
    __m256 v;
};
// All-ones lanes are active.
struct M {
    __m256 m;
};

inline F set1(float a) { return F{_mm256_set1_ps(a)}; }
inline F zero() { return F{_mm256_setzero_ps()}; }
inline F load(const float* p) { return F{_mm256_loadu_ps(p)}; }
inline F load(const float* p, M m) { return F{_mm256_maskload_ps(p, _mm256_castps_si256(m.m))}; }
inline void store(float* p, F a) { _mm256_storeu_ps(p, a.v); }
inline void store(float* p, F a, M m) { _mm256_maskstore_ps(p, _mm256_castps_si256(m.m), a.v); }
inline M all() { return M{_mm256_castsi256_ps(_mm256_set1_epi32(-1))}; }
inline F iota(int base) { return F{_mm256_add_ps(_mm256_set1_ps(float(base)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7))}; }
inline M first(int n) {
    return M{_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)))};
}
inline F operator+(F a, F b) { return F{_mm256_add_ps(a.v, b.v)}; }
inline F operator-(F a, F b) { return F{_mm256_sub_ps(a.v, b.v)}; }
inline F operator*(F a, F b) { return F{_mm256_mul_ps(a.v, b.v)}; }
inline F operator/(F a, F b) { return F{_mm256_div_ps(a.v, b.v)}; }
inline F sqrt(F a) { return F{_mm256_sqrt_ps(a.v)}; }
inline F rsqrt(F a) { return F{_mm256_rsqrt_ps(a.v)}; }
inline F fms(F a, F b, F c) { return F{_mm256_fmsub_ps(a.v, b.v, c.v)}; }
inline F floor(F a) { return F{_mm256_floor_ps(a.v)}; }
inline M operator<(F a, F b) { return M{_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
inline M operator>(F a, F b) { return M{_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
inline M operator>=(F a, F b) { return M{_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
inline M operator<=(F a, F b) { return M{_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
inline M operator&(M a, M b) { return M{_mm256_and_ps(a.m, b.m)}; }
inline M operator|(M a, M b) { return M{_mm256_or_ps(a.m, b.m)}; }
inline bool any(M a) { return _mm256_movemask_ps(a.m) != 0; }
inline unsigned bits(M a) { return unsigned(_mm256_movemask_ps(a.m)); }
inline F sel(M m, F a) { return F{_mm256_and_ps(m.m, a.v)}; }
inline float hsum(F a) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a.v), _mm256_extractf128_ps(a.v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

struct I {
    __m256i v;
};
inline I to_int(F a) { return I{_mm256_cvttps_epi32(a.v)}; }
inline I iset1(int a) { return I{_mm256_set1_epi32(a)}; }
inline I iload(const int* p) { return I{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
inline I iadd(I a, I b) { return I{_mm256_add_epi32(a.v, b.v)}; }
inline I isel(M m, I a, I b) { return I{_mm256_blendv_epi8(b.v, a.v, _mm256_castps_si256(m.m))}; }
inline void istore(int* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
inline F round(F a) { return F{_mm256_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
inline F gather(const float* base, I a) { return F{_mm256_i32gather_ps(base, a.v, 4)}; }

inline F fma(F a, F b, F c) { return F{_mm256_fmadd_ps(a.v, b.v, c.v)}; }
inline F fnma(F a, F b, F c) { return F{_mm256_fnmadd_ps(a.v, b.v, c.v)}; }
inline F rcp(F a) { return F{_mm256_rcp_ps(a.v)}; }
// k whole-numbered within the normal exponent range.
inline F scale2(F a, F k) {
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k.v), _mm256_set1_epi32(127)), 23);
    return F{_mm256_mul_ps(a.v, _mm256_castsi256_ps(bits))};
}

// Double-precision lanes for the energy (DF): the W single-precision lanes as two halves of 4.
struct DF {
    __m256d lo, hi;
};
inline __m256d MaskLo(M m) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(_mm256_castps_si256(m.m))));
}
inline __m256d MaskHi(M m) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(_mm256_castps_si256(m.m), 1)));
}
inline DF dset1(double a) { return DF{_mm256_set1_pd(a), _mm256_set1_pd(a)}; }
inline DF widen(F a) { return DF{_mm256_cvtps_pd(_mm256_castps256_ps128(a.v)), _mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1))}; }
inline DF dload(const double* p) { return DF{_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
inline DF dload(const double* p, M m) {
    return DF{_mm256_maskload_pd(p, _mm256_castpd_si256(MaskLo(m))), _mm256_maskload_pd(p + 4, _mm256_castpd_si256(MaskHi(m)))};
}
inline DF operator+(DF a, DF b) { return DF{_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
inline DF operator-(DF a, DF b) { return DF{_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)}; }
inline DF operator*(DF a, DF b) { return DF{_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)}; }
inline DF dsel(M m, DF a) { return DF{_mm256_and_pd(MaskLo(m), a.lo), _mm256_and_pd(MaskHi(m), a.hi)}; }
inline double dhsum(DF a) {
    const __m256d v = _mm256_add_pd(a.lo, a.hi);
    __m128d s = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    s = _mm_add_sd(s, _mm_unpackhi_pd(s, s));
    return _mm_cvtsd_f64(s);
}
inline DF dround(DF a) {
    return DF{_mm256_round_pd(a.lo, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
              _mm256_round_pd(a.hi, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
// k whole-numbered within the normal exponent range.
inline __m256d Scale2(__m256d a, __m256d k) {
    const __m256i e = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k)), _mm256_set1_epi64x(1023));
    return _mm256_mul_pd(a, _mm256_castsi256_pd(_mm256_slli_epi64(e, 52)));
}
inline DF dscale2(DF a, DF k) { return DF{Scale2(a.lo, k.lo), Scale2(a.hi, k.hi)}; }

#else

const int W = 1;

struct F {
    float v;
};
struct M {
    bool m;
};

inline F set1(float a) { return F{a}; }
inline F zero() { return F{0.0f}; }
inline F load(const float* p) { return F{*p}; }
inline F load(const float* p, M m) { return F{m.m ? *p : 0.0f}; }
inline void store(float* p, F a) { *p = a.v; }
inline void store(float* p, F a, M m) {
    if (m.m) *p = a.v;
}
inline M all() { return M{true}; }
inline F iota(int base) { return F{float(base)}; }
inline M first(int n) { return M{n > 0}; }
inline F operator+(F a, F b) { return F{a.v + b.v}; }
inline F operator-(F a, F b) { return F{a.v - b.v}; }
inline F operator*(F a, F b) { return F{a.v * b.v}; }
inline F operator/(F a, F b) { return F{a.v / b.v}; }
inline F sqrt(F a) { return F{std::sqrt(a.v)}; }
inline F rsqrt(F a) { return F{approx_rsqrt(a.v)}; }
// Without a fused operation: a * b - c in two roundings (used only where both agree, see callers).
inline F fms(F a, F b, F c) { return F{a.v * b.v - c.v}; }
inline F floor(F a) { return F{std::floor(a.v)}; }
inline M operator<(F a, F b) { return M{a.v < b.v}; }
inline M operator>(F a, F b) { return M{a.v > b.v}; }
inline M operator>=(F a, F b) { return M{a.v >= b.v}; }
inline M operator<=(F a, F b) { return M{a.v <= b.v}; }
inline M operator&(M a, M b) { return M{a.m && b.m}; }
inline M operator|(M a, M b) { return M{a.m || b.m}; }
inline bool any(M a) { return a.m; }
inline unsigned bits(M a) { return a.m ? 1u : 0u; }
inline F sel(M m, F a) { return F{m.m ? a.v : 0.0f}; }
inline float hsum(F a) { return a.v; }

struct I {
    int v;
};
inline I to_int(F a) { return I{int(a.v)}; }
inline I iset1(int a) { return I{a}; }
inline I iload(const int* p) { return I{p[0]}; }
inline I iadd(I a, I b) { return I{a.v + b.v}; }
inline I isel(M m, I a, I b) { return I{m.m ? a.v : b.v}; }
inline void istore(int* p, I a) { *p = a.v; }
inline F round(F a) { return F{std::nearbyint(a.v)}; }
inline F gather(const float* base, I a) { return F{base[a.v]}; }

// Double precision for the energy (DF): the one lane.
struct DF {
    double v;
};
inline DF dset1(double a) { return DF{a}; }
inline DF widen(F a) { return DF{double(a.v)}; }
inline DF dload(const double* p) { return DF{*p}; }
inline DF dload(const double* p, M m) { return DF{m.m ? *p : 0.0}; }
inline DF operator+(DF a, DF b) { return DF{a.v + b.v}; }
inline DF operator-(DF a, DF b) { return DF{a.v - b.v}; }
inline DF operator*(DF a, DF b) { return DF{a.v * b.v}; }
inline DF dsel(M m, DF a) { return DF{m.m ? a.v : 0.0}; }
inline double dhsum(DF a) { return a.v; }
inline DF dexp(DF a) { return DF{std::exp(a.v)}; }

// The law's own expression.
inline F BMHTail(float a, F ru, F u, F p) {
    return F{float(double(a) * std::exp(-1.0 / double(ru.v)) * double(u.v) + double(p.v))};
}

#endif

#if defined(CORVANE_SIMD_AVX512) || defined(CORVANE_SIMD_AVX2)
// a * exp(-1 / y) * u + p per lane, y = rho u (see the top of this file).
inline F BMHTail(float a, F y, F u, F p) {
    const F one = set1(1.0f);
    const F q0 = rcp(y);
    const F q = fma(q0, fnma(y, q0, one), q0);
    const F hi = zero() - q;
    const F lo = q * fnma(y, q, one) * set1(-1.0f);
    const F k = round(hi * set1(c_log2e_f));
    F t = fnma(k, set1(c_ln2_hi_f), hi);
    t = fnma(k, set1(c_ln2_lo_f), t) + lo;
    F e = set1(1.0f / 5040.0f);
    e = fma(e, t, set1(1.0f / 720.0f));
    e = fma(e, t, set1(1.0f / 120.0f));
    e = fma(e, t, set1(1.0f / 24.0f));
    e = fma(e, t, set1(1.0f / 6.0f));
    e = fma(e, t, set1(0.5f));
    e = fma(e, t, one);
    e = fma(e, t, one);
    return (set1(a) * scale2(e, k)) * u + p;
}
#endif

#if defined(CORVANE_SIMD_AVX512) || defined(CORVANE_SIMD_AVX2)
// e^x per lane in double precision, for x from about -700 to 0: x = k ln2 + t with ln 2 split in
// two (k times the high part is exact), |t| <= ln2/2, e^t by its Taylor polynomial to t^13
// (truncation below 1e-17 relative) and 2^k into the exponent; a few double ulp in all.
inline DF dexp(DF x) {
    const DF k = dround(x * dset1(1.4426950408889634));
    const DF t = (x - k * dset1(6.93147180369123816490e-01)) - k * dset1(1.90821492927058770002e-10);
    DF p = dset1(1.0 / 6227020800.0);
    p = p * t + dset1(1.0 / 479001600.0);
    p = p * t + dset1(1.0 / 39916800.0);
    p = p * t + dset1(1.0 / 3628800.0);
    p = p * t + dset1(1.0 / 362880.0);
    p = p * t + dset1(1.0 / 40320.0);
    p = p * t + dset1(1.0 / 5040.0);
    p = p * t + dset1(1.0 / 720.0);
    p = p * t + dset1(1.0 / 120.0);
    p = p * t + dset1(1.0 / 24.0);
    p = p * t + dset1(1.0 / 6.0);
    p = p * t + dset1(0.5);
    p = p * t + dset1(1.0);
    return dscale2(p * t + dset1(1.0), k);
}
#endif

} // namespace simd
