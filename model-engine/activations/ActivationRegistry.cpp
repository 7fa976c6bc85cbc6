/*
 * Builds one process-wide table from names to function-local static instances. It hands out shared
 * pointers whose deleters do nothing, so every caller shares the same stateless objects.
 * instance() constructs the registry on first use, and getActivation forwards to its find.
 */
#include "activations/ActivationRegistry.h"

#include "activations/ActivationFastTanh.h"
#include "activations/ActivationHardSwish.h"
#include "activations/ActivationHardTanh.h"
#include "activations/ActivationLeakyHardTanh.h"
#include "activations/ActivationLeakyReLU.h"
#include "activations/ActivationPReLU.h"
#include "activations/ActivationReLU.h"
#include "activations/ActivationSigmoid.h"
#include "activations/ActivationSoftsign.h"
#include "activations/ActivationSwish.h"
#include "activations/ActivationTanh.h"

namespace nam::activations
{
namespace
{
template <typename T> std::shared_ptr<Activation> unowned(T& object)
{
    // The empty deleter makes the pointer non-owning: releasing the last copy leaves the static
    // object alone.
    return std::shared_ptr<Activation>(&object, [](Activation*) {});
}
} // namespace

ActivationRegistry::ActivationRegistry()
{
    // These statics are built once, in the first constructor call, and instance() ensures the
    // constructor runs only once.
    static ActivationTanh tanh;
    static ActivationHardTanh hardTanh;
    static ActivationFastTanh fastTanh;
    static ActivationReLU relu;
    static ActivationLeakyReLU leakyRelu(0.01f);
    static ActivationSigmoid sigmoid;
    static ActivationSwish swish;
    static ActivationHardSwish hardSwish;
    static ActivationLeakyHardTanh leakyHardTanh(-1.0f, 1.0f, 0.01f, 0.01f);
    static ActivationPReLU prelu(std::vector<float>{0.01f});
    static ActivationSoftsign softsign;

    // Only the "LeakyHardtanh" spelling is a key here. createActivation never fetches "PReLU" or
    // "LeakyHardtanh" from this table, so those two entries are reached only by a direct
    // getActivation call.
    entries = {
        {"Tanh", unowned(tanh)},   {"Hardtanh", unowned(hardTanh)},   {"Fasttanh", unowned(fastTanh)},
        {"ReLU", unowned(relu)},   {"LeakyReLU", unowned(leakyRelu)}, {"Sigmoid", unowned(sigmoid)},
        {"SiLU", unowned(swish)},  {"Hardswish", unowned(hardSwish)}, {"LeakyHardtanh", unowned(leakyHardTanh)},
        {"PReLU", unowned(prelu)}, {"Softsign", unowned(softsign)},
    };
}

const ActivationRegistry& ActivationRegistry::instance()
{
    // A function-local static is initialised exactly once, and that initialisation is thread-safe.
    static const ActivationRegistry registry;
    return registry;
}

std::shared_ptr<Activation> ActivationRegistry::find(const std::string& name) const
{
    auto it = entries.find(name);
    // std::map lookup is exact and case-sensitive; a name that is not found gives an empty pointer
    // rather than throwing.
    return it == entries.end() ? nullptr : it->second;
}

std::shared_ptr<Activation> getActivation(const std::string& name)
{
    return ActivationRegistry::instance().find(name);
}

} // namespace nam::activations
