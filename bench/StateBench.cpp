// Restoring and saving the processor state, as a host does on its message thread: the
// processor's own state, states at the limits the restore accepts (one element with the most
// attributes, the most elements, the most attributes in all) and one far beyond them (80,000
// empty attributes on the root, refused). Counters: restore_ms and save_ms per call; the label
// says whether the state was accepted and how many elements and attributes its save wrote.

#include "processor/TarnAudioProcessor.h"
#include "processor/state/ProcessorState.h"
#include "tests/processor/state/StateTestSupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace
{
std::string emptyAttributes(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
    {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "x" + std::string.
        text += 'x';
        text += std::to_string(i);
        text += "=\"\" ";
    }
    return text;
}

std::string repeated(const std::string& text, int n)
{
    std::string all;
    for (int i = 0; i < n; ++i)
        all += text;
    return all;
}

// The processor's own state with `rootAttributes` added to the root and `children` before its end.
juce::MemoryBlock stateWith(const std::string& rootAttributes, const std::string& children)
{
    TarnAudioProcessor source;
    juce::MemoryBlock own;
    source.getStateInformation(own);
    auto text = statetest::textOf(own);
    text.insert(text.find("<Parameters ") + 12, rootAttributes);
    text.insert(text.rfind("</Parameters>"), children);
    return statetest::blobOfText(text);
}

juce::MemoryBlock benchState(int kind)
{
    switch (kind)
    {
    case 1: // the root at the attribute limit once saved
        return stateWith(emptyAttributes(256 - 69), "");
    case 2: // the most elements
        return stateWith("", repeated("<g>" + repeated("<e/>", 995) + "</g>", 4));
    case 3: // the most attributes
        return stateWith("", repeated("<a " + emptyAttributes(254) + "/>", 31) + "<a " + emptyAttributes(27) + "/>");
    case 4: // far beyond: refused
        return stateWith(emptyAttributes(80000), "");
    default: // the processor's own
        return stateWith("", "");
    }
}

void BM_StateRestoreAndSave(benchmark::State& state)
{
    const auto blob = benchState((int) state.range(0));
    const bool accepted = ProcessorState::readBlob(blob.getData(), (int) blob.getSize()) != nullptr;
    TarnAudioProcessor processor;
    juce::MemoryBlock saved;
    double restoreSeconds = 0.0, saveSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation(blob.getData(), (int) blob.getSize());
        const auto restored = std::chrono::steady_clock::now();
        processor.getStateInformation(saved);
        const auto end = std::chrono::steady_clock::now();
        restoreSeconds += std::chrono::duration<double>(restored - start).count();
        saveSeconds += std::chrono::duration<double>(end - restored).count();
        benchmark::DoNotOptimize(saved.getData());
    }
    state.counters["restore_ms"] = 1000.0 * restoreSeconds / (double) state.iterations();
    state.counters["save_ms"] = 1000.0 * saveSeconds / (double) state.iterations();

    const auto xml = ProcessorState::readBlob(saved.getData(), (int) saved.getSize());
    int elements = 0, attributes = 0;
    if (xml != nullptr)
    {
        attributes += xml->getNumAttributes();
        ++elements;
        for (auto* child : xml->getChildIterator())
        {
            ++elements;
            attributes += child->getNumAttributes();
            for (auto* grandchild : child->getChildIterator())
            {
                ++elements;
                attributes += grandchild->getNumAttributes();
            }
        }
    }
    state.SetLabel(std::to_string(blob.getSize() / 1024) + " KB, " + (accepted ? "accepted" : "refused") + ", saved " +
                   std::to_string(elements) + " elements, " + std::to_string(attributes) + " attributes");
}

BENCHMARK(BM_StateRestoreAndSave)->DenseRange(0, 4)->ArgName("state")->Unit(benchmark::kMillisecond);
} // namespace
