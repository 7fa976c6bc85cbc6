// MIDI controller mapping on the audio thread: a sub-block's worth of control changes, each
// matching one of the 64 table rows (all rows assigned), applied with host notification.
// Counter: s_per_event (time per control change).

#include "processor/TarnAudioProcessor.h"
#include "processor/midi/MidiControllerMap.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
void BM_MidiControllers(benchmark::State& state)
{
    const auto events = (int) state.range(0);

    TarnAudioProcessor processor;
    MidiControllerMap map(processor.parameters);
    for (int row = 0; row < MidiControllerMap::numRows; ++row)
        map.setAssignment(row, row);

    juce::MidiBuffer midi;
    for (int i = 0; i < events; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, i % MidiControllerMap::numRows, (i * 37) % 128), i);

    for (auto _ : state)
        map.handleMidiControllers(midi);

    // kIsRate | kInvert gives seconds per event; the time unit below makes it read in ns.
    state.counters["s_per_event"] = benchmark::Counter((double) state.iterations() * events,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_MidiControllers)->Arg(1)->Arg(16)->Arg(128)->ArgName("events");
} // namespace
