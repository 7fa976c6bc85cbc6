// orvel-render: offline rendering through the real processor, for tests and benchmarks.
//
// The input is processed at the file's rate (48000 Hz, or --rate, for --synth) in host blocks of
// --block samples (default 512); a mono file is played on both channels. Parameter values are
// plain values (dB, Hz, choice index, 0/1). With --check the exit code is 1 unless the output is
// finite, the measured latency equals the reported one and the processing thread touched no heap.
//
// Before preparing, a --state blob is restored, then a --preset (0..10) applied, then each --set,
// so later ones win; a model named by the state (or --model) is loaded before rendering.
// --save-state writes the processor's state blob after rendering, with the settings rendered.

#include "AllocationCounter.h"
#include "kernels/KernelDispatch.h"
#include "processor/ParameterIds.h"
#include "processor/TarnAudioProcessor.h"
#include "processor/files/QuotedText.h"
#include "processor/state/ProcessorState.h"

#include <chrono>
#include <cmath>
#include <complex>
#include <iostream>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <random>
#include <thread>
#include <vector>

namespace
{
const char* const usage =
    R"(usage: orvel-render (--in input.wav | --synth seconds) [options]
       orvel-render --list-params
       orvel-render --help

Runs audio offline through the real processor and reports level, latency, heap use on the
processing thread and speed.

  --in file.wav      input file (mono files play on both channels)
  --synth seconds    plucked noise bursts instead of a file
  --out file.wav     writes the output (32-bit float WAV)
  --model file.nam   loads a neural model first
  --ir-a file.wav    loads a cabinet impulse response into slot A before preparing (--ir-b: B)
  --rate hz          processing rate for --synth (default 48000); with --in it must equal the
                     file's rate (resample the file first otherwise)
  --block samples    host block size (default 512)
  --set id=value     sets a parameter to a plain value (dB, Hz, ms, 0/1, choice index); repeatable
  --report file      also writes the report to a file
  --state file       restores a saved state blob (or preset file) before rendering
  --preset index     applies a factory preset (0 .. 10) after --state
  --save-state file  writes the processor's state blob after rendering
  --kernels name     runs the model engine on that kernel variant (x86-64-v2, x86-64-v3 or
                     x86-64-v4) instead of the fastest this CPU can run
  --check            exit code 1 unless the output is finite, the measured latency equals the
                     reported latency and the processing thread neither allocated nor freed; each
                     failed check is named. The latency is the delay of the chain's direct path,
                     read from the phase in 1 .. 6 kHz on a second pass in which the stages that
                     move the phase or the pitch, or add a wet signal, by design pass their input
                     straight on while they keep running (delay, reverb, chorus, phaser, flanger
                     and distortion mixes at 0, equaliser bands at 0 dB, no pitch shift, the tight
                     low cut at 40 Hz), the wah and the metronome are off, the tone stack and
                     cabinet skipped and a loaded model passes its input on (its rate conversion
                     and 128-sample alignment stay); every other setting stays, so a stage that
                     delays its direct path without the processor reporting it, the model path
                     included, still fails the check
  --list-params      prints every parameter id with its range and default, then exits
  -h, --help         prints this text, then exits
)";

struct Options
{
    juce::String input, output, model, reportFile, stateFile, saveStateFile;
    juce::String irA, irB;
    juce::String kernels;
    int preset = -1;
    double synthSeconds = 0.0;
    double rate = 0.0;
    int block = 512;
    juce::StringArray settings;
    bool check = false;
    bool listParameters = false;
};

// Paths and texts from the command line or a file are quoted as bounded prefixes (QuotedText),
// and so is the whole message.
[[noreturn]] void fail(const juce::String& message)
{
    std::cerr << "orvel-render: " << QuotedText::message(message) << std::endl;
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        auto next = [&]
        {
            if (i + 1 >= argc)
                fail(QuotedText::path(arg) + " needs a value");
            return juce::String(argv[++i]);
        };

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            std::exit(0);
        }
        else if (arg == "--list-params")
            options.listParameters = true;
        else if (arg == "--in")
            options.input = next();
        else if (arg == "--synth")
            options.synthSeconds = next().getDoubleValue();
        else if (arg == "--out")
            options.output = next();
        else if (arg == "--model")
            options.model = next();
        else if (arg == "--ir-a")
            options.irA = next();
        else if (arg == "--ir-b")
            options.irB = next();
        else if (arg == "--rate")
            options.rate = next().getDoubleValue();
        else if (arg == "--block")
            options.block = next().getIntValue();
        else if (arg == "--set")
            options.settings.add(next());
        else if (arg == "--report")
            options.reportFile = next();
        else if (arg == "--check")
            options.check = true;
        else if (arg == "--state")
            options.stateFile = next();
        else if (arg == "--kernels")
            options.kernels = next();
        else if (arg == "--save-state")
            options.saveStateFile = next();
        else if (arg == "--preset")
        {
            const auto text = next();
            options.preset = text.containsOnly("0123456789") && text.isNotEmpty() ? text.getIntValue() : -1;
            if (options.preset < 0 || options.preset >= (int) TarnAudioProcessor::getFactoryPresets().size())
                fail("--preset must be an index from 0 to " +
                     juce::String((int) TarnAudioProcessor::getFactoryPresets().size() - 1));
        }
        else
            fail("unknown argument " + QuotedText::path(arg) + " (see --help)");
    }
    if (options.listParameters)
        return options;
    if (options.input.isEmpty() == (options.synthSeconds <= 0.0))
        fail("give exactly one of --in file or --synth seconds (see --help)");
    if (options.block < 1)
        fail("--block must be at least 1");
    return options;
}

// One line per parameter: id, range (or items) and default, in the host's order.
void listParameters(TarnAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        auto defaultValue = ranged->convertFrom0to1(ranged->getDefaultValue());
        if (std::abs(defaultValue) < 1e-6f * (range.end - range.start))
            defaultValue = 0.0f; // the grid's rounding error around a default of 0
        juce::String line = ranged->getParameterID().paddedRight(' ', 20);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged))
        {
            juce::StringArray items;
            for (int i = 0; i < choice->choices.size(); ++i)
                items.add(juce::String(i) + "=" + choice->choices[i]);
            line << " choice " << items.joinIntoString(", ");
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(ranged) != nullptr)
            line << " switch 0 .. 1";
        else
            line << " " << range.start << " .. " << range.end;
        line << ", default " << defaultValue << " (" << ranged->getText(ranged->getDefaultValue(), 1024) << ")";
        std::cout << line << "\n";
    }
}

// A plain value that makes a stage pass its input straight on for the latency pass, when the
// switch `onlyWhen` (if any) is on. The wah, a band-pass, has no such value and goes off; the
// tone stack and the cabinet are skipped as a whole; a model's sound is taken out of its path by
// the processor's own switch.
struct LatencyPassSetting
{
    const char* id;
    float value;
    const char* onlyWhen;
};

const LatencyPassSetting latencyPassSettings[]{
    {ParameterIds::wahEnable, 0.0f, nullptr},
    {ParameterIds::distMix, 0.0f, ParameterIds::distEnable},
    // The lowest tight cut; the pre-amp high-pass at 30 Hz is always there.
    {ParameterIds::tightLowCutHz, 40.0f, ParameterIds::metalMode},
    {ParameterIds::pitchShiftSemi, 0.0f, nullptr},
    {ParameterIds::peqBand1GainDb, 0.0f, ParameterIds::peqEnable},
    {ParameterIds::peqBand2GainDb, 0.0f, ParameterIds::peqEnable},
    {ParameterIds::peqBand3GainDb, 0.0f, ParameterIds::peqEnable},
    {ParameterIds::chorusMix, 0.0f, ParameterIds::chorusEnable},
    {ParameterIds::phaserMix, 0.0f, ParameterIds::phaserEnable},
    {ParameterIds::flangerMix, 0.0f, ParameterIds::flangerEnable},
    {ParameterIds::delayMix, 0.0f, nullptr},
    {ParameterIds::reverbMix, 0.0f, nullptr},
    // Its clicks are added, not in the path.
    {ParameterIds::metroEnable, 0.0f, nullptr},
};

// Plucked noise bursts: broadband, so the latency shows as one clear correlation peak.
juce::AudioBuffer<float> synthesise(double seconds, double rate)
{
    const auto length = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer(2, length);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto pluck = (int) (rate * 0.25);
    for (int i = 0; i < length; ++i)
    {
        const auto envelope = 0.5f * std::exp(-6.0f * (float) (i % pluck) / (float) pluck);
        const auto x = envelope * noise(random);
        buffer.setSample(0, i, x);
        buffer.setSample(1, i, 0.8f * x);
    }
    return buffer;
}

// The lag (0..2048) at which output best matches input, by normalised cross-correlation; the sign
// of the correlation there goes to `inverted`.
int bestCorrelationLag(const float* x, const float* y, int length, bool& inverted)
{
    int best = -1;
    double bestScore = 0.0;
    for (int lag = 0; lag <= juce::jmin(2048, length - 1); ++lag)
    {
        double xy = 0.0, yy = 0.0;
        for (int i = lag; i < length; ++i)
        {
            xy += (double) x[i - lag] * y[i];
            yy += (double) y[i] * y[i];
        }
        const auto score = yy > 0.0 ? std::abs(xy) / std::sqrt(yy) : 0.0;
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
            inverted = xy < 0.0;
        }
    }
    return best;
}

// The latency in whole samples: the correlation peak, corrected by the phase delay that is left
// over in the upper-mid band (1 kHz .. 6 kHz, weighted by the cross-spectrum's magnitude).
//
// The peak alone is not the delay of a minimum-phase filter: the half-band IIR of 2x oversampling
// delays the band by 4.0 samples (as the framework reports and the amplifier compensates), yet
// its impulse response peaks at 5, so the peak said 129 where a host's alignment is 128. The band
// starts well above the pre-amp high-pass, whose phase lead would count as negative delay, and
// ends below the half-band's transition.
//
// The cross-spectrum is averaged over short Hann-windowed segments (Welch): a gain that moves
// with the signal (compressor, gate, kill switch, tremolo, limiter) or a shaper's distortion
// gives each single bin of one long transform a phase of its own, and at 192 kHz a few degrees
// in this band are a whole sample; averaged, only the delay keeps its phase.
// `x` is the input and `y` the output of the first channel, `length` samples each.
int measureLatency(const float* x, const float* y, int length, double rate)
{
    bool inverted = false;
    const auto coarse = bestCorrelationLag(x, y, juce::jmin(length, 65536), inverted);
    if (coarse < 0)
        return coarse;

    // About 20 ms per segment: bins some 30 .. 50 Hz apart, a hundred or more in the band.
    const auto order = juce::jmax(8, (int) std::ceil(std::log2(rate / 50.0)));
    const auto size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> window((size_t) size), segmentX((size_t) (2 * size)), segmentY((size_t) (2 * size));
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos(juce::MathConstants<float>::twoPi * (float) i / (float) size);

    using Complex = std::complex<double>;
    std::vector<Complex> crossSpectrum((size_t) (size / 2 + 1));
    for (int start = 0; start + coarse + size <= length; start += size / 2)
    {
        for (int i = 0; i < size; ++i)
        {
            segmentX[(size_t) i] = window[(size_t) i] * x[start + i];
            segmentY[(size_t) i] = window[(size_t) i] * y[start + coarse + i];
        }
        fft.performRealOnlyForwardTransform(segmentX.data(), true);
        fft.performRealOnlyForwardTransform(segmentY.data(), true);
        for (size_t k = 0; k < crossSpectrum.size(); ++k)
            crossSpectrum[k] += std::conj(Complex(segmentX[2 * k], segmentX[2 * k + 1])) *
                                Complex(segmentY[2 * k], segmentY[2 * k + 1]);
    }

    const auto top = juce::jmin(6000.0, 0.2 * rate);
    double weightedDelay = 0.0, totalWeight = 0.0;
    for (auto k = (size_t) std::ceil(1000.0 * size / rate); (double) k * rate / size <= top; ++k)
    {
        const auto omega = juce::MathConstants<double>::twoPi * (double) k / size;
        const auto residual = inverted ? -crossSpectrum[k] : crossSpectrum[k];
        const auto weight = std::abs(residual);
        weightedDelay += weight * (-std::arg(residual) / omega);
        totalWeight += weight;
    }
    return coarse + (totalWeight > 0.0 ? (int) std::lround(weightedDelay / totalWeight) : 0);
}
} // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (options.kernels.isNotEmpty())
    {
        bool chosen = false;
        for (auto v : nam::kernels::kAllVariants)
            if (options.kernels == nam::kernels::variantName(v))
                chosen = nam::kernels::useVariant(v);
        if (!chosen)
            fail("--kernels " + QuotedText::path(options.kernels) + " names no kernel variant this CPU can run");
    }

    if (options.listParameters)
    {
        TarnAudioProcessor processor;
        listParameters(processor);
        return 0;
    }

    juce::AudioBuffer<float> input;
    double fileRate = 48000.0;
    if (options.input.isNotEmpty())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(juce::File::getCurrentWorkingDirectory().getChildFile(options.input)));
        if (reader == nullptr)
            fail("cannot read " + QuotedText::path(options.input));
        fileRate = reader->sampleRate;
        input.setSize(2, (int) reader->lengthInSamples);
        reader->read(&input, 0, (int) reader->lengthInSamples, 0, true, true);
        if (reader->numChannels == 1)
            input.copyFrom(1, 0, input, 0, 0, input.getNumSamples());
    }
    // Playing a file at another rate would silently change its pitch and length.
    if (options.input.isNotEmpty() && options.rate > 0.0 && options.rate != fileRate)
        fail("--rate " + juce::String(options.rate) + " differs from the rate of " + QuotedText::path(options.input) +
             " (" + juce::String(fileRate) + " Hz); resample the file first or leave --rate out");
    const double rate = options.rate > 0.0 ? options.rate : fileRate;
    if (options.input.isEmpty())
        input = synthesise(options.synthSeconds, rate);

    TarnAudioProcessor processor;
    if (options.stateFile.isNotEmpty())
    {
        juce::MemoryBlock blob;
        if (!juce::File::getCurrentWorkingDirectory().getChildFile(options.stateFile).loadFileAsData(blob))
            fail("cannot read " + QuotedText::path(options.stateFile));
        if (ProcessorState::readBlob(blob.getData(), (int) blob.getSize()) == nullptr)
            fail(QuotedText::path(options.stateFile) + " is not a state");
        processor.setStateInformation(blob.getData(), (int) blob.getSize());
    }
    if (options.preset >= 0)
        processor.applyFactoryPreset(options.preset);
    for (const auto& setting : options.settings)
    {
        const auto id = setting.upToFirstOccurrenceOf("=", false, false);
        auto* parameter = processor.parameters.getParameter(id);
        if (!setting.contains("="))
            fail("bad setting " + QuotedText::path(setting) + " (write id=value)");
        if (parameter == nullptr)
            fail("unknown parameter id " + QuotedText::path(id) + " (see --list-params)");
        parameter->setValueNotifyingHost(
            parameter->convertTo0to1(setting.fromFirstOccurrenceOf("=", false, false).getFloatValue()));
    }
    for (const auto& [slot, path] : {std::pair{0, options.irA}, std::pair{1, options.irB}})
        if (path.isNotEmpty() &&
            !processor.loadCabinetIr(slot, juce::File::getCurrentWorkingDirectory().getChildFile(path)))
            fail(processor.getCabinetLoadError());
    processor.prepareToPlay(rate, options.block);

    if (options.model.isNotEmpty())
        processor.loadNamModel(juce::File::getCurrentWorkingDirectory().getChildFile(options.model).getFullPathName());

    // Also a model that a restored state requested.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!processor.isNamLoadIdle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!processor.isNamLoadIdle())
        fail("model did not load within 120 s");
    if (options.model.isNotEmpty() && !processor.isNamModelLoaded())
    {
        // The slot's text speaks of a model it keeps; this tool had none, so give the reason.
        const auto status = processor.getNamStatusText();
        const auto reason = status.contains("retained. ") ? status.fromFirstOccurrenceOf("retained. ", false, false)
                                                          : status.fromFirstOccurrenceOf("NAM: ", false, false);
        fail("cannot load model " + QuotedText::path(options.model) + ": " + reason);
    }

    // Runs audio through the processor in host blocks, counting heap use and time of processBlock.
    long long allocations = 0, frees = 0;
    std::chrono::duration<double> busy{};
    auto run = [&](juce::AudioBuffer<float>& audio)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += options.block)
        {
            const auto n = juce::jmin(options.block, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start, n);
            const auto begin = std::chrono::steady_clock::now();
            {
                orvel::test::ScopedAllocationCounter counter;
                processor.processBlock(block, midi);
                allocations += counter.allocations();
                frees += counter.frees();
            }
            busy += std::chrono::steady_clock::now() - begin;
        }
    };
    juce::AudioBuffer<float> output(input);
    run(output);
    const auto counted = std::make_tuple(allocations, frees, busy);

    // The latency is the delay of the chain's direct path. Stages that change the phase or the
    // pitch, or add a delayed copy, by design would move the phase reading (a reverb tail, an
    // equaliser's bell, a shifted pitch or a captured amplifier's filters is not a latency), so
    // it is read on a second pass in which each of them passes its input straight on: kept
    // running where a setting does that (mixes at 0, bells at 0 dB, no shift), so a delay that
    // one of them adds to its direct path without the processor reporting it still shows;
    // switched off or skipped where none does. A loaded model keeps running too but passes on
    // what it was fed, so the model path's rate conversion and alignment are what is measured
    // there. Every other setting stays. The user's values come back after that pass.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> userValues;
    juce::StringArray neutralised;
    for (const auto& setting : latencyPassSettings)
    {
        auto* parameter = processor.parameters.getParameter(setting.id);
        const auto neutral = parameter->convertTo0to1(setting.value);
        const bool matters =
            setting.onlyWhen == nullptr || processor.parameters.getParameter(setting.onlyWhen)->getValue() > 0.5f;
        if (!matters || parameter->getValue() == neutral)
            continue;
        userValues.emplace_back(parameter, parameter->getValue());
        parameter->setValueNotifyingHost(neutral);
        neutralised.add(juce::String(setting.id) + "=" + juce::String(setting.value));
    }
    processor.skipToneStackAndCabinet(true);
    processor.skipModelSound(true);
    const bool modelInPath =
        processor.isNamModelLoaded() && processor.parameters.getParameter(ParameterIds::namBypass)->getValue() < 0.5f;
    // The processor goes on from the first pass rather than being prepared again (preparing costs
    // more than both passes at high rates): 0.1 s of silence first lets the wet tails fade under
    // their mixes at 0 and the filters and envelopes settle.
    const auto leadIn = (int) (0.1 * rate);
    juce::AudioBuffer<float> latencyProbe(2, leadIn + input.getNumSamples());
    latencyProbe.clear();
    for (int ch = 0; ch < 2; ++ch)
        latencyProbe.copyFrom(ch, leadIn, input, ch, 0, input.getNumSamples());
    run(latencyProbe);
    std::tie(allocations, frees, busy) = counted;
    const auto latency =
        measureLatency(input.getReadPointer(0), latencyProbe.getReadPointer(0, leadIn), input.getNumSamples(), rate);
    processor.skipToneStackAndCabinet(false);
    processor.skipModelSound(false);
    for (const auto& [parameter, value] : userValues)
        parameter->setValueNotifyingHost(value);

    long long nonFinite = 0;
    double sumSquares = 0.0;
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto y = output.getSample(ch, i);
            if (!std::isfinite(y))
                ++nonFinite;
            else
            {
                peak = std::max(peak, std::abs(y));
                sumSquares += (double) y * y;
            }
        }
    const auto rms = std::sqrt(sumSquares / std::max(1, 2 * output.getNumSamples()));
    const auto audioSeconds = output.getNumSamples() / rate;
    const auto timesRealTime = busy.count() > 0.0 ? audioSeconds / busy.count() : 0.0;

    juce::String report;
    report << "rate " << rate << " Hz, block " << options.block << ", " << output.getNumSamples() << " samples\n"
           << "kernels " << nam::kernels::variantName(nam::kernels::activeVariant()) << "\n"
           << "model " << processor.getNamStatusText() << "\n"
           << "cabinet " << processor.getCabinetSlotName(0) << " / " << processor.getCabinetSlotName(1) << "\n"
           << "peak " << juce::Decibels::gainToDecibels(peak, -200.0f) << " dBFS\n"
           << "rms " << juce::Decibels::gainToDecibels((float) rms, -200.0f) << " dBFS\n"
           << "non-finite samples " << (juce::int64) nonFinite << "\n"
           << "measured latency " << latency << " samples (on a pass without the tone stack and cabinet"
           << (modelInPath ? ", the model passing its input on" : "")
           << (neutralised.isEmpty() ? juce::String() : ", with " + neutralised.joinIntoString(", ")) << ")\n"
           << "processing-thread allocations " << (juce::int64) allocations << ", frees " << (juce::int64) frees
           << (orvel::test::countsMallocLevel() ? " (malloc level)" : " (operator new level)") << "\n"
           << "speed " << timesRealTime << " x real time (higher is faster)\n";
    std::cout << report;
    if (options.reportFile.isNotEmpty())
        juce::File::getCurrentWorkingDirectory().getChildFile(options.reportFile).replaceWithText(report);

    if (options.output.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.output);
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            stream->openedOk() ? wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0) : nullptr);
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer(output, 0, output.getNumSamples()))
            fail("cannot write " + QuotedText::path(options.output));
    }

    if (options.saveStateFile.isNotEmpty())
    {
        juce::MemoryBlock blob;
        processor.getStateInformation(blob);
        if (!juce::File::getCurrentWorkingDirectory()
                 .getChildFile(options.saveStateFile)
                 .replaceWithData(blob.getData(), blob.getSize()))
            fail("cannot write " + QuotedText::path(options.saveStateFile));
    }

    if (!options.check)
        return 0;
    juce::StringArray failures;
    if (nonFinite != 0)
        failures.add(juce::String((juce::int64) nonFinite) + " non-finite output samples");
    if (latency != processor.getLatencySamples())
        failures.add("measured latency " + juce::String(latency) + " samples, reported " +
                     juce::String(processor.getLatencySamples()));
    if (allocations != 0 || frees != 0)
        failures.add("the processing thread allocated " + juce::String((juce::int64) allocations) + " and freed " +
                     juce::String((juce::int64) frees) + " times");
    for (const auto& failure : failures)
        std::cerr << "orvel-render: check failed: " << failure << std::endl;
    if (failures.isEmpty())
        std::cout << "check passed\n";
    return failures.isEmpty() ? 0 : 1;
}
