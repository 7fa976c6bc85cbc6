// The kernels built for x86-64-v4; this file is compiled with -march=x86-64-v4.
#define ORVEL_KERNEL_NAMESPACE avx512
#define ORVEL_KERNEL_VARIANT_NAME "x86-64-v4"
#include "kernels/variants/VariantKernels.inl"
