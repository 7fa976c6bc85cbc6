// ORVEL_KERNELS=<variant name> runs the whole engine suite on that kernel variant, so every
// model reference checks every variant; on a CPU that cannot run it, the whole run is skipped.
#include "kernels/KernelDispatch.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
class KernelVariantEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* wanted = std::getenv("ORVEL_KERNELS");
        if (!wanted || !*wanted)
            return;
        for (auto v : nam::kernels::kAllVariants)
            if (std::strcmp(wanted, nam::kernels::variantName(v)) == 0)
            {
                if (!nam::kernels::useVariant(v))
                    GTEST_SKIP() << wanted << " is not built or this CPU cannot run it";
                return;
            }
        FAIL() << "ORVEL_KERNELS names no kernel variant: " << wanted;
    }
};

// gtest owns and deletes registered environments.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new KernelVariantEnvironment);
} // namespace
