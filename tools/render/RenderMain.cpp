// orvel-render: offline rendering through the real processor, for tests and benchmarks.
//
//   orvel-render (--in input.wav | --synth seconds) [--out output.wav] [--model file.nam]
//                [--rate hz] [--block samples] [--set id=value]... [--report file] [--check]
//                [--ir-a file.wav] [--ir-b file.wav]
//
// The input is processed at --rate (default: the file's rate, 48000 for --synth) in host blocks
// of --block samples (default 512); a mono file is played on both channels. Parameter values are
// plain values (dB, Hz, choice index, 0/1). With --check the exit code is 1 unless the output is
// finite, the measured latency is 128 samples and the processing thread touched no heap.
// --ir-a / --ir-b load cabinet impulse responses into slots A and B before playback starts.

#include "AllocationCounter.h"
#include "processor/TarnAudioProcessor.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <random>
#include <thread>

namespace
{
struct Options
{
    juce::String input, output, model, reportFile;
    juce::String irA, irB;
    double synthSeconds = 0.0;
    double rate = 0.0;
    int block = 512;
    juce::StringArray settings;
    bool check = false;
};

[[noreturn]] void fail(const juce::String& message)
{
    std::cerr << "orvel-render: " << message << std::endl;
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
                fail(arg + " needs a value");
            return juce::String(argv[++i]);
        };

        if (arg == "--in")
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
        else
            fail("unknown argument " + arg);
    }
    if (options.input.isEmpty() == (options.synthSeconds <= 0.0))
        fail("give exactly one of --in file or --synth seconds");
    if (options.block < 1)
        fail("--block must be at least 1");
    return options;
}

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

// The lag (0..2048) at which output best matches input, by normalised cross-correlation.
int measureLatency(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out)
{
    const auto length = juce::jmin(in.getNumSamples(), 65536);
    const auto* x = in.getReadPointer(0);
    const auto* y = out.getReadPointer(0);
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
        }
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::AudioBuffer<float> input;
    double fileRate = 48000.0;
    if (options.input.isNotEmpty())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(juce::File::getCurrentWorkingDirectory().getChildFile(options.input)));
        if (reader == nullptr)
            fail("cannot read " + options.input);
        fileRate = reader->sampleRate;
        input.setSize(2, (int) reader->lengthInSamples);
        reader->read(&input, 0, (int) reader->lengthInSamples, 0, true, true);
        if (reader->numChannels == 1)
            input.copyFrom(1, 0, input, 0, 0, input.getNumSamples());
    }
    const double rate = options.rate > 0.0 ? options.rate : fileRate;
    if (options.input.isEmpty())
        input = synthesise(options.synthSeconds, rate);

    TarnAudioProcessor processor;
    for (const auto& setting : options.settings)
    {
        const auto id = setting.upToFirstOccurrenceOf("=", false, false);
        auto* parameter = processor.parameters.getParameter(id);
        if (parameter == nullptr || !setting.contains("="))
            fail("bad setting " + setting);
        parameter->setValueNotifyingHost(
            parameter->convertTo0to1(setting.fromFirstOccurrenceOf("=", false, false).getFloatValue()));
    }
    for (const auto& [slot, path] : {std::pair{0, options.irA}, std::pair{1, options.irB}})
        if (path.isNotEmpty() &&
            !processor.loadCabinetIr(slot, juce::File::getCurrentWorkingDirectory().getChildFile(path)))
            fail(processor.getCabinetLoadError());
    processor.prepareToPlay(rate, options.block);

    if (options.model.isNotEmpty())
    {
        processor.loadNamModel(juce::File::getCurrentWorkingDirectory().getChildFile(options.model).getFullPathName());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!processor.isNamLoadIdle() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!processor.isNamModelLoaded())
            fail(processor.getNamStatusText());
    }

    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    long long allocations = 0, frees = 0;
    std::chrono::duration<double> busy{};

    for (int start = 0; start < output.getNumSamples(); start += options.block)
    {
        const auto n = juce::jmin(options.block, output.getNumSamples() - start);
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start, n);
        const auto begin = std::chrono::steady_clock::now();
        {
            orvel::test::ScopedAllocationCounter counter;
            processor.processBlock(block, midi);
            allocations += counter.allocations();
            frees += counter.frees();
        }
        busy += std::chrono::steady_clock::now() - begin;
    }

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
    const auto latency = measureLatency(input, output);
    const auto audioSeconds = output.getNumSamples() / rate;
    const auto realTimeFactor = busy.count() > 0.0 ? audioSeconds / busy.count() : 0.0;

    juce::String report;
    report << "rate " << rate << " Hz, block " << options.block << ", " << output.getNumSamples() << " samples\n"
           << "model " << processor.getNamStatusText() << "\n"
           << "cabinet " << processor.getCabinetSlotName(0) << " / " << processor.getCabinetSlotName(1) << "\n"
           << "peak " << juce::Decibels::gainToDecibels(peak, -200.0f) << " dBFS\n"
           << "rms " << juce::Decibels::gainToDecibels((float) rms, -200.0f) << " dBFS\n"
           << "non-finite samples " << (juce::int64) nonFinite << "\n"
           << "measured latency " << latency << " samples\n"
           << "processing-thread allocations " << (juce::int64) allocations << ", frees " << (juce::int64) frees
           << (orvel::test::countsMallocLevel() ? " (malloc level)" : " (operator new level)") << "\n"
           << "real-time factor " << realTimeFactor << "\n";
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
            fail("cannot write " + options.output);
    }

    if (options.check && (nonFinite != 0 || latency != processor.getLatencySamples() || allocations != 0 || frees != 0))
        return 1;
    return 0;
}
