/*
 * Builds at construction a table per parameter of its atomic source, its plain-unit default and
 * its highest choice index, then copies the sources into `values` through sanitise on each read.
 */
#include "processor/stages/ParameterSnapshot.h"

#include <cmath>
#include <stdexcept>

ParameterSnapshot::ParameterSnapshot(juce::AudioProcessorValueTreeState& tree)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        // The id view is not taken to end in a null, so the string is built from pointer and
        // length.
        const juce::String id(ParameterIds::all[i].data(), ParameterIds::all[i].size());
        auto* parameter = tree.getParameter(id);
        auto* raw = tree.getRawParameterValue(id);

        if (parameter == nullptr || raw == nullptr)
            throw std::logic_error("parameter missing from the tree: " + id.toStdString());

        sources[i] = raw;
        // The tree's default is normalised; converting it gives the plain unit the stages read.
        defaults[i] = parameter->convertFrom0to1(parameter->getDefaultValue());
        lastChoice[i] = -1;

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
            lastChoice[i] = juce::jmax(0, choice->choices.size() - 1);

        // Until the first read, each value is its default.
        values[i] = defaults[i];
    }
}

float ParameterSnapshot::sanitise(std::size_t index, float raw) const noexcept
{
    if (!std::isfinite(raw))
        raw = defaults[index];

    if (lastChoice[index] >= 0)
        raw = juce::jlimit(0.0f, (float) lastChoice[index], raw);

    return raw;
}

void ParameterSnapshot::read() noexcept
{
    for (std::size_t i = 0; i < size; ++i)
        values[i] = sanitise(i, sources[i]->load(std::memory_order_relaxed));
}

void ParameterSnapshot::readOne(ParameterIndex index) noexcept
{
    values[index.value] = sanitise(index.value, sources[index.value]->load(std::memory_order_relaxed));
}
