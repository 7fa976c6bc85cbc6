// Restoring and saving the processor state, as a host does on its message thread: the
// processor's own state, states at the limits the restore accepts (one element with the most
// attributes, the most elements, the most attributes in all), one far beyond them (80,000 empty
// attributes on the root, refused), and the worst accepted states of each kind of value: one
// value that fills the size limit once saved with references ("&gt;", 4 bytes each, as they are
// saved), with characters the writer escapes ('"' in a single-quoted value, saved as "&quot;")
// and with plain characters; and one '"' more than fits (refused). Then 31 elements of 250
// attributes whose names share a 480-byte prefix, and the same elements with names as long that
// differ in their first characters. Counters: restore_ms and
// save_ms per call, and each per MB (of the restored blob, of the saved one); the label says
// whether the state was accepted and how many elements and attributes its save wrote.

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

// n attributes of names 480 + a few bytes long, each empty: sharing their first 480 bytes when
// sharedPrefix, else differing from their second byte on.
std::string longNamedAttributes(int n, bool sharedPrefix)
{
    const std::string stem(480, 'n');
    std::string text;
    for (int i = 0; i < n; ++i)
    {
        if (sharedPrefix)
        {
            text += stem;
            text += std::to_string(i);
        }
        else
        {
            text += 'n';
            text += std::to_string(i);
            text.append(stem, 1, std::string::npos);
        }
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

// A root attribute whose value is `given` repeated to fill the room a save leaves below the size
// limit, each written as `written` bytes (a margin left for the widest numbers a save writes);
// `extra` more on top.
juce::MemoryBlock filledState(const std::string& given, int written, int extra = 0)
{
    TarnAudioProcessor source;
    juce::MemoryBlock own;
    source.getStateInformation(own);
    const auto room = ProcessorState::maxBlobBytes - (int) own.getSize() - 16 - 8192;
    return stateWith("v='" + repeated(given, room / written + extra) + "' ", "");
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
    case 5: // references
        return filledState("&gt;", 4);
    case 6: // characters the writer escapes
        return filledState("\"", 6);
    case 7: // a long plain value
        return filledState("a", 1);
    case 8: // escaped characters beyond the limit once saved: refused
        return filledState("\"", 6, 8192 / 6 + 2);
    case 9: // names that share a long prefix
        return stateWith("", repeated("<a " + longNamedAttributes(250, true) + "/>", 31));
    case 10: // names as long that differ at once
        return stateWith("", repeated("<a " + longNamedAttributes(250, false) + "/>", 31));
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
    const auto restoreMs = 1000.0 * restoreSeconds / (double) state.iterations();
    const auto saveMs = 1000.0 * saveSeconds / (double) state.iterations();
    state.counters["restore_ms"] = restoreMs;
    state.counters["save_ms"] = saveMs;
    state.counters["restore_ms_per_MB"] = restoreMs / ((double) blob.getSize() / 1.0e6);
    state.counters["save_ms_per_MB"] = saveMs / ((double) saved.getSize() / 1.0e6);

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
                   std::to_string(saved.getSize() / 1024) + " KB, " + std::to_string(elements) + " elements, " +
                   std::to_string(attributes) + " attributes");
}

BENCHMARK(BM_StateRestoreAndSave)->DenseRange(0, 10)->ArgName("state")->Unit(benchmark::kMillisecond);
} // namespace
