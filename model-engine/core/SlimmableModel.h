#pragma once

#include <vector>

namespace nam
{
/// A model that can run at a reduced size. Level 1 (or more) is full size; lower levels pick
/// smaller variants. Nothing outside the engine changes the level, so loaded models run at
/// full size. Switching allocates and may build or reset a model: never call it from the
/// audio thread.
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;

    /// Selects the variant serving `level` (0..1).
    virtual void setSlimLevel(double level) = 0;
    /// The ascending levels at which the variant changes (empty when there is one variant).
    virtual std::vector<double> getSlimLevels() const = 0;
};

} // namespace nam
