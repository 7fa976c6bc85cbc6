/*
 * Compares the cabinet read-outs' last shown values with the processor's current ones, so the
 * editor rewrites that section only on a change. `read` copies both paths, both refusals and the
 * two alignment numbers. `differsFrom` checks them against what `remember` stored.
 */
#include "editor/CabinetSectionWatch.h"

#include "processor/TarnAudioProcessor.h"

#include <cmath>

namespace
{
bool sameNumber(float a, float b) noexcept
{
    // A NaN would otherwise count as a change on every tick and turn each one into file-system work.
    return a == b || (std::isnan(a) && std::isnan(b));
}
} // namespace

bool CabinetSectionWatch::Values::sameAs(const Values& other) const noexcept
{
    return pathA == other.pathA && pathB == other.pathB && sameNumber(correlation, other.correlation) &&
           sameNumber(delayMs, other.delayMs) && refusalA == other.refusalA && refusalB == other.refusalB;
}

CabinetSectionWatch::Values CabinetSectionWatch::read(const TarnAudioProcessor& processor)
{
    return {processor.getCabinetIrPath(0),  processor.getCabinetIrPath(1),      processor.getCabAlignCorrelation(),
            processor.getCabAlignDelayMs(), processor.getCabinetSlotRefusal(0), processor.getCabinetSlotRefusal(1)};
}

bool CabinetSectionWatch::differsFrom(const Values& current) const noexcept
{
    // `hasLast` guards the default-built `last`: its empty paths and zero numbers could equal real
    // values and suppress the first write.
    return !hasLast || !last.sameAs(current);
}

void CabinetSectionWatch::remember(Values shown)
{
    last = std::move(shown);
    hasLast = true;
}
