// The kernels' code for one instruction-set level. Each src/render_kernels_<level>.cc includes
// this file inside a namespace of its own, after defining there:
//   VF, VD        float and double vectors of the level's width (VD has half as many lanes)
//   VI, VU        int32_t and uint32_t vectors with as many lanes as VF; VL int64_t, as VD
//   void Widen(VF a, VD& low, VD& high)   the low and high halves of a, widened
//   VF Narrow(VD low, VD high)            both rounded to single, low half first
//   uint32_t LaneBits(VI mask)            bit k set where lane k of the mask is set
// so it has no include guard. Everything here has internal linkage: a function built for a wider
// level must never be the copy that the linker keeps for another file.
//
// Arrays are aligned to the widest vector and counts are multiples of it, so every load and store
// is a whole aligned vector. Each op reads its inputs' lanes before it writes the same lanes of its
// output, so an output may share its slot with an input.

// Loops over the vectors stepped together are unrolled whole, so that each vector stays in
// registers.
#ifndef VORMALIN_UNROLL
#define VORMALIN_UNROLL _Pragma("GCC unroll 8")
#endif

namespace {

constexpr size_t kFloats = sizeof(VF) / sizeof(float);
constexpr uint32_t kAllLanes = (1u << kFloats) - 1;
static_assert(kMaxVectorFloats % kFloats == 0, "tiles must hold whole vectors of every level");

inline VF Load(const float* p) { return *reinterpret_cast<const VF*>(p); }
inline void Store(float* p, VF v) { *reinterpret_cast<VF*>(p) = v; }

// --- The sine: sin(x) = (-1)^k sin(r), r = x - k pi, |r| <= pi / 2 and a bit.
//
// k = x / pi rounded to an integer by adding and subtracting 1.5 * 2^52, which also leaves k's
// parity in the lowest bit. pi = kPi1 + kPi2 + kPi3, the first two with 24 significant bits, so
// that k * kPi1 and k * kPi2 are exact for |k| < 2^29, that is for |x| <= 2^30; x - k * kPi1 is
// exact too (the two are within a factor of 2). sin(r) = r + r^3 Q(r^2), Q of degree 7 fitted for
// the least largest error on |r| <= pi / 2 + 1e-6 (2^-62, far below the roundings).
//
// For |x| < 2^12 (|k| < 2^11), as pictures mostly give, kPi2 + kPi3 rounded to one double,
// kPi23, is as good: its own error times k and its product's rounding stay below 2^-65.
//
// Larger arguments, x = m 2^e with m an integer of 24 bits, are first brought to m (2^e mod 2 pi),
// which has the same sine: kLargeReduction holds 1 / 2^e and 2^e mod 2 pi to 111 bits as three
// doubles, the first two of 29 bits, so that m times either is exact.
//
// Measured against the C library's sin over every single-precision argument, the result is at
// most 2^-52 off in both ranges; rounding v -+ kSineMargin adds at most 2^-53 more. kSineMargin,
// 2^-50, covers those 3 * 2^-53 more than twice, and still leaves only 1 in about 6000 of the
// arguments from 1 to 32 to the C library (1 in 13000 to 23000 of the benchmark pictures' sines).
constexpr double kShifter = 0x1.8p52;
constexpr double kInvPi = 0x1.45f306dc9c883p-2;
constexpr double kPi1 = 0x1.921fb6p+1;
constexpr double kPi2 = -0x1.777a5cp-24;
constexpr double kPi3 = -0x1.ee59d9cceba4p-49;
constexpr double kPi23 = -0x1.777a5cf72cecep-24;
constexpr double kQ0 = -0x1.5555555555555p-3;
constexpr double kQ1 = 0x1.1111111111093p-7;
constexpr double kQ2 = -0x1.a01a01a012738p-13;
constexpr double kQ3 = 0x1.71de3a51c6a45p-19;
constexpr double kQ4 = -0x1.ae64547e9f693p-26;
constexpr double kQ5 = 0x1.6123ba0ddbfbbp-33;
constexpr double kQ6 = -0x1.ae3f19db4ce1fp-41;
constexpr double kQ7 = 0x1.87c6cf93fcd2cp-49;
constexpr double kSineMargin = 0x1p-50;
constexpr float kSmallArgument = 0x1p12f;  // kPi23 does below this
constexpr float kLargeArgument = 0x1p30f;  // the first range ends here

// For the biased exponents 157 to 254 (e = 7 to 104): 1 / 2^e, then 2^e mod 2 pi in three parts.
constexpr int kFirstLargeExponent = 157;
constexpr int kLargeExponents = 98;
constexpr double kLargeReduction[kLargeExponents][4] = {
    {0x1p-7, 0x1.2b0bad5000000p+1, 0x1.63d0d3e000000p-29, 0x1.41009a33dd9b8p-62},
    {0x1p-8, 0x1.2b0bad5000000p+2, 0x1.63d0d3e000000p-28, 0x1.41009a33dd9b8p-61},
    {0x1p-9, 0x1.87ef4ad000000p+1, -0x1.244ae56000000p-30, -0x1.21629711e2d29p-60},
    {0x1p-10, 0x1.87ef4ad000000p+2, -0x1.244ae56000000p-29, -0x1.21629711e2d29p-59},
    {0x1p-11, 0x1.7dbee05000000p+2, 0x1.cb00b98000000p-28, 0x1.18127272b447bp-60},
    {0x1p-12, 0x1.695e0b7000000p+2, -0x1.7ab2ee2000000p-28, 0x1.f3706ce7ea085p-58},
    {0x1p-13, 0x1.409c619000000p+2, -0x1.868f52b000000p-34, -0x1.b7f2819c0ad59p-66},
    {0x1p-14, 0x1.de321bb000000p+1, 0x1.c62e48a000000p-29, 0x1.fba755abe768ap-65},
    {0x1p-15, 0x1.304999d000000p+0, -0x1.2a1861f000000p-30, 0x1.bd574414fe088p-60},
    {0x1p-16, 0x1.304999d000000p+1, -0x1.2a1861f000000p-29, 0x1.bd574414fe088p-59},
    {0x1p-17, 0x1.304999d000000p+2, -0x1.2a1861f000000p-28, 0x1.bd574414fe088p-58},
    {0x1p-18, 0x1.9ce6fca000000p+1, 0x1.3635b62000000p-29, 0x1.c42b77b117eaep-59},
    {0x1p-19, 0x1.58e8ec1000000p-3, 0x1.6055433000000p-34, -0x1.1b5528160c272p-64},
    {0x1p-20, 0x1.58e8ec1000000p-2, 0x1.6055433000000p-33, -0x1.1b5528160c272p-63},
    {0x1p-21, 0x1.58e8ec1000000p-1, 0x1.6055433000000p-32, -0x1.1b5528160c272p-62},
    {0x1p-22, 0x1.58e8ec1000000p+0, 0x1.6055433000000p-31, -0x1.1b5528160c272p-61},
    {0x1p-23, 0x1.58e8ec1000000p+1, 0x1.6055433000000p-30, -0x1.1b5528160c272p-60},
    {0x1p-24, 0x1.58e8ec1000000p+2, 0x1.6055433000000p-29, -0x1.1b5528160c272p-59},
    {0x1p-25, 0x1.1fb222e000000p+2, 0x1.3e83884000000p-30, 0x1.30482e620ef58p-60},
    {0x1p-26, 0x1.5a89210000000p+1, -0x1.c5ca73e000000p-30, -0x1.d2d481a28311bp-68},
    {0x1p-27, 0x1.5a89210000000p+2, -0x1.c5ca73e000000p-29, -0x1.d2d481a28311bp-67},
    {0x1p-28, 0x1.22f28cb000000p+2, 0x1.29812b0000000p-28, 0x1.65945f2ced617p-58},
    {0x1p-29, 0x1.678ac85000000p+1, -0x1.7b64162000000p-29, 0x1.947f9043553a9p-61},
    {0x1p-30, 0x1.678ac85000000p+2, -0x1.7b64162000000p-28, 0x1.947f9043553a9p-60},
    {0x1p-31, 0x1.3cf5db5000000p+2, -0x1.df2355d000000p-34, 0x1.a6fbd03a81c3bp-66},
    {0x1p-32, 0x1.cf9802b000000p+1, 0x1.c0a5087000000p-29, -0x1.aa56a587d8bfep-61},
    {0x1p-33, 0x1.ebc26b9000000p-1, 0x1.7f853aa000000p-31, -0x1.973ad9b325be1p-65},
    {0x1p-34, 0x1.ebc26b9000000p+0, 0x1.7f853aa000000p-30, -0x1.973ad9b325be1p-64},
    {0x1p-35, 0x1.ebc26b9000000p+1, 0x1.7f853aa000000p-29, -0x1.973ad9b325be1p-63},
    {0x1p-36, 0x1.668ad94000000p+0, 0x1.bb43661000000p-30, 0x1.37ce184d76227p-60},
    {0x1p-37, 0x1.668ad94000000p+1, 0x1.bb43661000000p-29, 0x1.37ce184d76227p-59},
    {0x1p-38, 0x1.668ad94000000p+2, 0x1.bb43661000000p-28, 0x1.37ce184d76227p-58},
    {0x1p-39, 0x1.3af5fd5000000p+2, -0x1.9a2d94f000000p-28, -0x1.47e4ddb41eb55p-61},
    {0x1p-40, 0x1.c7988aa000000p+1, -0x1.143e2bf000000p-30, 0x1.56dfc41883728p-62},
    {0x1p-41, 0x1.abc6aad000000p-1, -0x1.ad37712000000p-32, 0x1.2432c31a052ccp-62},
    {0x1p-42, 0x1.abc6aad000000p+0, -0x1.ad37712000000p-31, 0x1.2432c31a052ccp-61},
    {0x1p-43, 0x1.abc6aad000000p+1, -0x1.ad37712000000p-30, 0x1.2432c31a052ccp-60},
    {0x1p-44, 0x1.9a6f588000000p-2, 0x1.8afe658000000p-32, -0x1.9fdab11b61494p-64},
    {0x1p-45, 0x1.9a6f588000000p-1, 0x1.8afe658000000p-31, -0x1.9fdab11b61494p-63},
    {0x1p-46, 0x1.9a6f588000000p+0, 0x1.8afe658000000p-30, -0x1.9fdab11b61494p-62},
    {0x1p-47, 0x1.9a6f588000000p+1, 0x1.8afe658000000p-29, -0x1.9fdab11b61494p-61},
    {0x1p-48, 0x1.09f4684000000p-3, -0x1.6d7ee70000000p-34, -0x1.1ef13090dba7dp-67},
    {0x1p-49, 0x1.09f4684000000p-2, -0x1.6d7ee70000000p-33, -0x1.1ef13090dba7dp-66},
    {0x1p-50, 0x1.09f4684000000p-1, -0x1.6d7ee70000000p-32, -0x1.1ef13090dba7dp-65},
    {0x1p-51, 0x1.09f4684000000p+0, -0x1.6d7ee70000000p-31, -0x1.1ef13090dba7dp-64},
    {0x1p-52, 0x1.09f4684000000p+1, -0x1.6d7ee70000000p-30, -0x1.1ef13090dba7dp-63},
    {0x1p-53, 0x1.09f4684000000p+2, -0x1.6d7ee70000000p-29, -0x1.1ef13090dba7dp-62},
    {0x1p-54, 0x1.0392367000000p+1, -0x1.f8cd207000000p-30, 0x1.0e243671d1be1p-60},
    {0x1p-55, 0x1.0392367000000p+2, -0x1.f8cd207000000p-29, 0x1.0e243671d1be1p-59},
    {0x1p-56, 0x1.d412de5000000p+0, -0x1.303030c000000p-33, -0x1.4e92bbf3cbaf2p-63},
    {0x1p-57, 0x1.d412de5000000p+1, -0x1.303030c000000p-32, -0x1.4e92bbf3cbaf2p-62},
    {0x1p-58, 0x1.07cca43000000p+0, -0x1.b5d339a000000p-31, 0x1.eca6e180b374cp-61},
    {0x1p-59, 0x1.07cca43000000p+1, -0x1.b5d339a000000p-30, 0x1.eca6e180b374cp-60},
    {0x1p-60, 0x1.07cca43000000p+2, -0x1.b5d339a000000p-29, 0x1.eca6e180b374cp-59},
    {0x1p-61, 0x1.f5e64c5000000p+0, 0x1.cbc32a7000000p-31, -0x1.5f8f5685e535fp-61},
    {0x1p-62, 0x1.f5e64c5000000p+1, 0x1.cbc32a7000000p-30, -0x1.5f8f5685e535fp-60},
    {0x1p-63, 0x1.8f1a5c4000000p+0, -0x1.56965f3000000p-31, 0x1.bcfc435cea4c1p-61},
    {0x1p-64, 0x1.8f1a5c4000000p+1, -0x1.56965f3000000p-30, 0x1.bcfc435cea4c1p-60},
    {0x1p-65, 0x1.8f1a5c4000000p+2, -0x1.56965f3000000p-29, 0x1.bcfc435cea4c1p-59},
    {0x1p-66, 0x1.8c15033000000p+2, 0x1.98b53fc000000p-28, -0x1.b73911e90b9eep-59},
    {0x1p-67, 0x1.860a513000000p+2, -0x1.df49e1a000000p-28, -0x1.3f4778e9eee9ap-60},
    {0x1p-68, 0x1.79f4ed1000000p+2, -0x1.9e9048c000000p-29, 0x1.8f86ee7330df5p-59},
    {0x1p-69, 0x1.61ca24d000000p+2, 0x1.50bb563000000p-28, -0x1.0911ddde3f3c3p-58},
    {0x1p-70, 0x1.3174946000000p+2, 0x1.90c24b4000000p-28, -0x1.5579101bdd27cp-59},
    {0x1p-71, 0x1.a192e71000000p+1, 0x1.0d03560000000p-32, 0x1.1ee2392b2bcc4p-62},
    {0x1p-72, 0x1.ee66399000000p-3, -0x1.e27ecb4000000p-33, 0x1.686f5a7eabc09p-63},
    {0x1p-73, 0x1.ee66399000000p-2, -0x1.e27ecb4000000p-32, 0x1.686f5a7eabc09p-62},
    {0x1p-74, 0x1.ee66399000000p-1, -0x1.e27ecb4000000p-31, 0x1.686f5a7eabc09p-61},
    {0x1p-75, 0x1.ee66399000000p+0, -0x1.e27ecb4000000p-30, 0x1.686f5a7eabc09p-60},
    {0x1p-76, 0x1.ee66399000000p+1, -0x1.e27ecb4000000p-29, 0x1.686f5a7eabc09p-59},
    {0x1p-77, 0x1.711a111000000p+0, 0x1.999a756000000p-33, 0x1.fad1c5a774a11p-63},
    {0x1p-78, 0x1.711a111000000p+1, 0x1.999a756000000p-32, 0x1.fad1c5a774a11p-62},
    {0x1p-79, 0x1.711a111000000p+2, 0x1.999a756000000p-31, 0x1.fad1c5a774a11p-61},
    {0x1p-80, 0x1.50146ce000000p+2, -0x1.549b878000000p-29, -0x1.9e45ae792f33fp-62},
    {0x1p-81, 0x1.0e09247000000p+2, 0x1.9ab0176000000p-28, 0x1.339e7ddf69fe0p-58},
    {0x1p-82, 0x1.13e5275000000p+1, 0x1.255e6d8000000p-31, -0x1.8ade8494e0fc4p-61},
    {0x1p-83, 0x1.13e5275000000p+2, 0x1.255e6d8000000p-30, -0x1.8ade8494e0fc4p-60},
    {0x1p-84, 0x1.2b5532c000000p+1, -0x1.f814a97000000p-30, -0x1.78203a6f82668p-60},
    {0x1p-85, 0x1.2b5532c000000p+2, -0x1.f814a97000000p-29, -0x1.78203a6f82668p-59},
    {0x1p-86, 0x1.8915606000000p+1, 0x1.ee6deae000000p-29, -0x1.0b906c0f28208p-62},
    {0x1p-87, 0x1.8915606000000p+2, 0x1.ee6deae000000p-28, -0x1.0b906c0f28208p-61},
    {0x1p-88, 0x1.800b0b9000000p+2, -0x1.33d88b6000000p-28, 0x1.248318aac5dc6p-58},
    {0x1p-89, 0x1.6df661d000000p+2, 0x1.0f35106000000p-29, -0x1.3e4a6bef918b2p-60},
    {0x1p-90, 0x1.49cd0e6000000p+2, -0x1.7f50bce000000p-36, 0x1.07f6db1c7bb49p-68},
    {0x1p-91, 0x1.017a678000000p+2, -0x1.13b3029000000p-28, -0x1.0814d0e3e1ddbp-58},
    {0x1p-92, 0x1.c35466d000000p+0, -0x1.c0d3321000000p-31, -0x1.461370c99eb6bp-61},
    {0x1p-93, 0x1.c35466d000000p+1, -0x1.c0d3321000000p-30, -0x1.461370c99eb6bp-60},
    {0x1p-94, 0x1.89a58c4000000p-1, 0x1.dc40bb6000000p-33, 0x1.175ed2702248ep-64},
    {0x1p-95, 0x1.89a58c4000000p+0, 0x1.dc40bb6000000p-32, 0x1.175ed2702248ep-63},
    {0x1p-96, 0x1.89a58c4000000p+1, 0x1.dc40bb6000000p-31, 0x1.175ed2702248ep-62},
    {0x1p-97, 0x1.89a58c4000000p+2, 0x1.dc40bb6000000p-30, 0x1.175ed2702248ep-61},
    {0x1p-98, 0x1.812b634000000p+2, -0x1.14a01b5000000p-31, 0x1.69f74254c3b5ap-61},
    {0x1p-99, 0x1.7037114000000p+2, -0x1.55dc67f000000p-28, 0x1.83ca088781a3dp-59},
    {0x1p-100, 0x1.4e4e6d3000000p+2, 0x1.0e4b3c3000000p-30, -0x1.4cec3c9ee77b8p-62},
    {0x1p-101, 0x1.0a7d252000000p+2, -0x1.131d860000000p-29, -0x1.846ca7ca9a15ep-59},
    {0x1p-102, 0x1.05b529f000000p+1, -0x1.1e8f390000000p-31, -0x1.d05741c0a3169p-62},
    {0x1p-103, 0x1.05b529f000000p+2, -0x1.1e8f390000000p-30, -0x1.d05741c0a3169p-61},
    {0x1p-104, 0x1.e52a7a6000000p+0, 0x1.8010099000000p-30, -0x1.95d398331c24ep-63},
};

inline VD LoadDoubles(const double* p) { return *reinterpret_cast<const VD*>(p); }

// The sine is a long chain of dependent multiplies and adds, so kLock vectors of arguments are
// stepped together, statement by statement, each vector's halves a chain of its own: the
// processor then has 2 * kLock chains to overlap. Same operations, same bits, as one at a time.
constexpr size_t kLock = 4;

// sin(r) with the sign of k's parity (the lowest bit of t), for n halves. The sign is put on r
// first, which gives the bits of the signed sum as the polynomial is odd, and frees t early. Q by
// Estrin's scheme, whose chain is half as long as Horner's.
template <size_t n>
inline void SineOfReduced(const VD* r, const VD* t, VD* v) {
  VD signed_r[n], s[n], s2[n], q[n];
  VORMALIN_UNROLL for (size_t h = 0; h < n; ++h) {
    signed_r[h] =
        reinterpret_cast<VD>(reinterpret_cast<VL>(r[h]) ^ reinterpret_cast<VL>(t[h]) << 63);
    s[h] = r[h] * r[h];
  }
  VORMALIN_UNROLL for (size_t h = 0; h < n; ++h) s2[h] = s[h] * s[h];
  VORMALIN_UNROLL for (size_t h = 0; h < n; ++h) {
    const VD q01 = kQ1 * s[h] + kQ0;
    const VD q23 = kQ3 * s[h] + kQ2;
    q[h] = q01 + q23 * s2[h];
  }
  VORMALIN_UNROLL for (size_t h = 0; h < n; ++h) {
    const VD q45 = kQ5 * s[h] + kQ4;
    const VD q67 = kQ7 * s[h] + kQ6;
    q[h] = q[h] + (q45 + q67 * s2[h]) * (s2[h] * s2[h]);
  }
  VORMALIN_UNROLL for (size_t h = 0; h < n; ++h) {
    v[h] = signed_r[h] + (signed_r[h] * s[h]) * q[h];
  }
}

// sin(x) for |x| <= 2^30, or for |x| < 2^12 with kPi23 when short.
template <size_t n, bool short_reduction>
inline void VectorSine(const VD* x, VD* v) {
  VD t[n], r[n];
  VORMALIN_UNROLL for (size_t h = 0; h < n; ++h) t[h] = x[h] * kInvPi + kShifter;
  VORMALIN_UNROLL for (size_t h = 0; h < n; ++h) {
    const VD k = t[h] - kShifter;
    if (short_reduction) {
      r[h] = (x[h] - k * kPi1) - k * kPi23;
    } else {
      r[h] = (x[h] - k * kPi1) - k * kPi2;
      r[h] = r[h] - k * kPi3;
    }
  }
  SineOfReduced<n>(r, t, v);
}

// sin(x) for |x| > 2^30, given 1 / 2^e and the three parts of 2^e mod 2 pi for each lane.
inline VD LargeSine(VD x, VD scale, VD high, VD middle, VD low) {
  const VD m = x * scale;
  const VD y = m * high;
  const VD y_middle = m * middle;
  const VD y_low = m * low;
  const VD t = (y + y_middle) * kInvPi + kShifter;
  const VD k = t - kShifter;
  VD r = (y - k * kPi1) - k * kPi2;
  r = r + y_middle;
  r = r + (y_low - k * kPi3);
  VD v;
  SineOfReduced<1>(&r, &t, &v);
  return v;
}

// Replaces the lanes of v that hold arguments beyond 2^30 by their large-argument sine.
inline void LargeLanes(VF a, VD& v_low, VD& v_high) {
  constexpr size_t kDoubles = kFloats / 2;
  alignas(kVectorAlignment) float lanes[kFloats];
  alignas(kVectorAlignment) double parts[4][kFloats];
  Store(lanes, a);
  for (size_t lane = 0; lane < kFloats; ++lane) {
    uint32_t bits;
    __builtin_memcpy(&bits, &lanes[lane], sizeof bits);
    int row = static_cast<int>(bits >> 23 & 0xff) - kFirstLargeExponent;
    // Other lanes take any row; their results are not kept.
    row = row < 0 ? 0 : (row >= kLargeExponents ? kLargeExponents - 1 : row);
    for (int part = 0; part < 4; ++part) parts[part][lane] = kLargeReduction[row][part];
  }
  VD a_low, a_high;
  Widen(a, a_low, a_high);
  const VD large_low = LargeSine(a_low, LoadDoubles(parts[0]), LoadDoubles(parts[1]),
                                 LoadDoubles(parts[2]), LoadDoubles(parts[3]));
  const VD large_high =
      LargeSine(a_high, LoadDoubles(parts[0] + kDoubles), LoadDoubles(parts[1] + kDoubles),
                LoadDoubles(parts[2] + kDoubles), LoadDoubles(parts[3] + kDoubles));
  const double limit = kLargeArgument;
  v_low = ((a_low > limit) | (a_low < -limit)) ? large_low : v_low;
  v_high = ((a_high > limit) | (a_high < -limit)) ? large_high : v_high;
}

// The step's 0.5 sin + 0.5 for n vectors where both ends of the widened vector sine agree:
// result[j] gets the low end, settled[j] the bits of vector j's lanes that agree. The ends are
// taken as v + (1 -+ kSineMargin), twice 0.5 v + 0.5 -+ kSineMargin / 2: halving is exact in
// double and in single, so they are compared as they are and the low one is halved in single. An
// argument that is infinite or not a number gives a NaN sine (infinity less a multiple of
// infinity), whose ends equal nothing.
template <size_t n>
inline void SineEnds(const VD* v, VF* result, uint32_t* settled) {
  constexpr double kLowEnd = 1 - kSineMargin;
  constexpr double kHighEnd = 1 + kSineMargin;
  VORMALIN_UNROLL for (size_t j = 0; j < n; ++j) {
    const VF low = Narrow(v[2 * j] + kLowEnd, v[2 * j + 1] + kLowEnd);
    const VF high = Narrow(v[2 * j] + kHighEnd, v[2 * j + 1] + kHighEnd);
    result[j] = 0.5f * low;
    settled[j] = LaneBits(low == high);
  }
}

inline VF Magnitude(VF a) { return reinterpret_cast<VF>(reinterpret_cast<VU>(a) & 0x7fffffffu); }

// SineSettled for one vector with an argument of 2^12 or more or not a number; out of line, so
// that the common case keeps its values in registers.
__attribute__((noinline)) void SineSettledLong(VF a, VF* result, uint32_t* settled) {
  VD x[2], v[2];
  Widen(a, x[0], x[1]);
  VectorSine<2, false>(x, v);
  if (LaneBits(Magnitude(a) > kLargeArgument)) LargeLanes(a, v[0], v[1]);
  SineEnds<1>(v, result, settled);
}

template <size_t n>
__attribute__((always_inline)) inline void SineSettled(const VF* a, VF* result,
                                                       uint32_t* settled) {
  // Written so that a NaN is not short.
  VI short_lanes = Magnitude(a[0]) < kSmallArgument;
  VORMALIN_UNROLL for (size_t j = 1; j < n; ++j) short_lanes &= Magnitude(a[j]) < kSmallArgument;
  if (__builtin_expect(LaneBits(short_lanes) != kAllLanes, 0)) {
    VORMALIN_UNROLL for (size_t j = 0; j < n; ++j) SineSettledLong(a[j], result + j, settled + j);
    return;
  }
  VD x[2 * n], v[2 * n];
  VORMALIN_UNROLL for (size_t j = 0; j < n; ++j) Widen(a[j], x[2 * j], x[2 * j + 1]);
  VectorSine<2 * n, true>(x, v);
  SineEnds<n>(v, result, settled);
}

// The C library's value for the lanes not settled; answers how many.
size_t SineUnsettled(const float* a, float* out, uint32_t settled) {
  size_t count = 0;
  for (size_t lane = 0; lane < kFloats; ++lane) {
    if (!(settled >> lane & 1)) {
      out[lane] = SineStepOutOfLine(a[lane]);
      ++count;
    }
  }
  return count;
}

// The step's value of n vectors of arguments, to out; answers how many lanes took the C library's.
template <size_t n>
inline size_t SineVectors(const VF* argument, float* out) {
  VF result[n];
  uint32_t settled[n];
  SineSettled<n>(argument, result, settled);
  size_t unsettled = 0;
  VORMALIN_UNROLL for (size_t j = 0; j < n; ++j) {
    Store(out + j * kFloats, result[j]);
    if (settled[j] != kAllLanes) {
      alignas(kVectorAlignment) float arguments[kFloats];
      Store(arguments, argument[j]);
      unsettled += SineUnsettled(arguments, out + j * kFloats, settled[j]);
    }
  }
  return unsettled;
}

// out[i] = the sine step of f(i), kLock vectors at a time while they last.
template <typename Argument>
inline size_t SineOver(size_t count, float* out, Argument f) {
  size_t unsettled = 0;
  size_t i = 0;
  for (; i + kLock * kFloats <= count; i += kLock * kFloats) {
    VF argument[kLock];
    VORMALIN_UNROLL for (size_t j = 0; j < kLock; ++j) argument[j] = f(i + j * kFloats);
    unsettled += SineVectors<kLock>(argument, out + i);
  }
  for (; i < count; i += kFloats) {
    const VF argument = f(i);
    unsettled += SineVectors<1>(&argument, out + i);
  }
  return unsettled;
}

size_t SineStepArray(const float* a, float* out, size_t n) {
  return SineOver(n, out, [a](size_t i) { return Load(a + i); });
}

// The tile's sine op, out of line so that the other ops' loops keep their registers.
__attribute__((noinline)) void SineOp(const float* a, const float* b, float* out, size_t n) {
  SineOver(n, out, [a, b](size_t i) { return (20.f * Load(a + i)) * Load(b + i); });
}

// --- The other ops and the pixel words.

inline VI Channel(VF v) {
  // Products of magnitude 2^31 or more are multiples of 256 (a float has 24 significant bits) or
  // not numbers, so they give 0, as do the lanes set to 0 here; below, the low 8 bits of the 32-bit
  // truncation are those of the 64-bit one.
  const VF p = v * 254.f;
  const VI fits = (p < 0x1p31f) & (p > -0x1p31f);
  return __builtin_convertvector(fits ? p : VF{}, VI) & 255;
}

void RunTile(const TileJob& job) {
  const size_t n = job.count;
  const auto slot = [&job](uint32_t k) { return job.slots + k * job.slot_floats; };
  for (size_t o = 0; o < job.op_count; ++o) {
    const PixelOp& op = job.ops[o];
    float* out = slot(op.out);
    switch (op.code) {
      case OpCode::kColumn: {
        VI lane;
        for (size_t k = 0; k < kFloats; ++k) lane[k] = static_cast<int32_t>(k);
        for (size_t i = 0; i < n; i += kFloats) {
          const VI x = lane + (job.x0 + static_cast<int32_t>(i));
          Store(out + i, __builtin_convertvector(x, VF) / job.width);
        }
        break;
      }
      case OpCode::kBroadcast: {
        const VF v = VF{} + job.uniforms[op.in[0]];
        for (size_t i = 0; i < n; i += kFloats) Store(out + i, v);
        break;
      }
      case OpCode::kMultiply: {
        const float* a = slot(op.in[0]);
        const float* b = slot(op.in[1]);
        for (size_t i = 0; i < n; i += kFloats) Store(out + i, Load(a + i) * Load(b + i));
        break;
      }
      case OpCode::kShift: {
        const float* a = slot(op.in[0]);
        const float* b = slot(op.in[1]);
        for (size_t i = 0; i < n; i += kFloats) {
          const VF v = Load(a + i) + Load(b + i);
          Store(out + i, v >= 1.f ? v - 1.f : v);
        }
        break;
      }
      case OpCode::kShiftBack: {
        const float* a = slot(op.in[0]);
        const float* b = slot(op.in[1]);
        for (size_t i = 0; i < n; i += kFloats) {
          const VF v = Load(a + i) - Load(b + i);
          Store(out + i, v <= 0.f ? v + 1.f : v);
        }
        break;
      }
      case OpCode::kComplement: {
        const float* a = slot(op.in[0]);
        for (size_t i = 0; i < n; i += kFloats) Store(out + i, 1.f - Load(a + i));
        break;
      }
      case OpCode::kSine: {
        const float* a = slot(op.in[0]);
        const float* b = slot(op.in[1]);
        SineOp(a, b, out, n);
        break;
      }
      case OpCode::kDot: {
        const float* a0 = slot(op.in[0]);
        const float* a1 = slot(op.in[1]);
        const float* a2 = slot(op.in[2]);
        const float* b0 = slot(op.in[3]);
        const float* b1 = slot(op.in[4]);
        const float* b2 = slot(op.in[5]);
        for (size_t i = 0; i < n; i += kFloats) {
          Store(out + i, (Load(a0 + i) * Load(b0 + i) + Load(a1 + i) * Load(b1 + i)) +
                             Load(a2 + i) * Load(b2 + i));
        }
        break;
      }
      case OpCode::kSum: {
        const float* a = slot(op.in[0]);
        const float* b = slot(op.in[1]);
        const float* c = slot(op.in[2]);
        for (size_t i = 0; i < n; i += kFloats)
          Store(out + i, (Load(a + i) + Load(b + i)) + Load(c + i));
        break;
      }
      case OpCode::kSelect: {
        const float* t = slot(op.in[0]);
        const float* a = slot(op.in[1]);
        const float* b = slot(op.in[2]);
        for (size_t i = 0; i < n; i += kFloats)
          Store(out + i, Load(t + i) > 0.5f ? Load(a + i) : Load(b + i));
        break;
      }
    }
  }

  const float* red = slot(job.colour[0]);
  const float* green = slot(job.colour[1]);
  const float* blue = slot(job.colour[2]);
  for (size_t i = 0; i < n; i += kFloats) {
    const VU word = 0xff000000u | reinterpret_cast<VU>(Channel(Load(red + i))) << 16 |
                    reinterpret_cast<VU>(Channel(Load(green + i))) << 8 |
                    reinterpret_cast<VU>(Channel(Load(blue + i)));
    *reinterpret_cast<VU*>(job.words + i) = word;
  }
}

}  // namespace

extern const Kernels kKernels = {&RunTile, &SineStepArray};
