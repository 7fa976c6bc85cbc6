// The kernels built for x86-64-v3; this file is compiled with -march=x86-64-v3.
#define ORVEL_KERNEL_NAMESPACE avx2
#define ORVEL_KERNEL_VARIANT_NAME "x86-64-v3"
#include "kernels/variants/VariantKernels.inl"
