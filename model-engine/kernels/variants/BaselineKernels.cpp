// The kernels built for x86-64-v2; this file is compiled with -march=x86-64-v2.
#define ORVEL_KERNEL_NAMESPACE baseline
#define ORVEL_KERNEL_VARIANT_NAME "x86-64-v2"
#include "kernels/variants/VariantKernels.inl"
