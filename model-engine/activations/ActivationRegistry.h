#pragma once

#include <map>
#include <memory>
#include <string>

namespace nam::activations
{
class Activation;

/// Process-wide, read-only map from name to a shared parameterless instance: "Tanh",
/// "Hardtanh", "Fasttanh", "ReLU", "LeakyReLU" (slope 0.01), "Sigmoid", "SiLU", "Hardswish",
/// "LeakyHardtanh" (-1, 1, 0.01, 0.01), "PReLU" ({0.01}) and "Softsign". The instances live
/// until process exit; their shared pointers own nothing.
class ActivationRegistry
{
public:
    static const ActivationRegistry& instance();

    /// Empty pointer for a name the registry does not hold.
    std::shared_ptr<Activation> find(const std::string& name) const;

private:
    ActivationRegistry();
    std::map<std::string, std::shared_ptr<Activation>> entries;
};

/// The registry's instance for name, or an empty pointer.
std::shared_ptr<Activation> getActivation(const std::string& name);

} // namespace nam::activations
