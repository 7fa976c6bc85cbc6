// Loads the built Orvel.vst3 the way a VST3 host does (JUCE's own VST3 hosting) and checks what
// a host sees: factory data, parameters, latency, audio at two rates and the state stream.

#include "processor/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <string>
#include <tuple>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
juce::File bundle()
{
    // <build>/artefacts/VST3/Orvel.vst3/Contents/x86_64-linux (x86_64-win) -> the bundle folder
    return juce::File(ORVEL_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File moduleBinary()
{
#if defined(_WIN32)
    return juce::File(ORVEL_VST3_BINARY_DIR).getChildFile("Orvel.vst3");
#else
    return juce::File(ORVEL_VST3_BINARY_DIR).getChildFile("Orvel.so");
#endif
}

/// The module binary loaded by the platform's loader alone, as a host's scanner does.
class LoadedModule
{
public:
    explicit LoadedModule(const juce::File& file)
    {
#if defined(_WIN32)
        handle = LoadLibraryW(file.getFullPathName().toWideCharPointer());
#else
        handle = dlopen(file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
#endif
    }

    ~LoadedModule()
    {
#if defined(_WIN32)
        if (handle != nullptr)
            FreeLibrary(handle);
#else
        if (handle != nullptr)
            dlclose(handle);
#endif
    }

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const
    {
        return handle != nullptr;
    }
    void* native() const
    {
        return handle;
    }

    template <typename Function> Function symbol(const char* name) const
    {
#if defined(_WIN32)
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
#else
        return reinterpret_cast<Function>(dlsym(handle, name));
#endif
    }

    static std::string lastError()
    {
#if defined(_WIN32)
        return "error " + std::to_string(GetLastError());
#else
        const char* text = dlerror();
        return text != nullptr ? text : "";
#endif
    }

#if defined(_WIN32)
    /// Names in the DLL's export table, read from the loaded image.
    std::vector<std::string> exportedNames() const
    {
        const auto* base = reinterpret_cast<const unsigned char*>(handle);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        std::vector<std::string> names;
        if (directory.VirtualAddress == 0)
            return names;
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
        const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
        std::sort(names.begin(), names.end());
        return names;
    }
#endif

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
};

std::unique_ptr<juce::PluginDescription> describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
#if defined(_WIN32)
    // JUCE 7.0.5 hosting on Windows takes the module file inside the bundle, not the bundle.
    format.findAllTypesForFile(found, moduleBinary().getFullPathName());
#else
    format.findAllTypesForFile(found, bundle().getFullPathName());
#endif
    EXPECT_EQ(found.size(), 1);
    if (found.isEmpty())
        return nullptr;
    return std::unique_ptr<juce::PluginDescription>(found.removeAndReturn(0));
}

std::unique_ptr<juce::AudioPluginInstance> instantiate(double rate, int block)
{
    auto description = describe();
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*description, rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::String vst3IdFor(std::string_view id)
{
    // The wrapper's parameter ids: the hash of the string id with the sign bit cleared.
    const auto hash = (juce::uint32) juce::String(id.data(), id.size()).hashCode() & 0x7fffffffu;
    return juce::String(hash);
}

std::vector<juce::HostedAudioProcessorParameter*> hostedParameters(juce::AudioPluginInstance& instance)
{
    std::vector<juce::HostedAudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
        result.push_back(dynamic_cast<juce::HostedAudioProcessorParameter*>(p));
    return result;
}

juce::HostedAudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, std::string_view id)
{
    const auto wanted = vst3IdFor(id);
    for (auto* p : hostedParameters(instance))
        if (p->getParameterID() == wanted)
            return p;
    return nullptr;
}

/// A class id in the canonical text form, the same on every platform (Windows keeps the first
/// eight bytes of a TUID in COM's GUID layout, so raw bytes differ there).
juce::String canonicalClassId(const Steinberg::TUID cid)
{
    char text[40]{};
    Steinberg::FUID::fromTUID(cid).toString(text);
    return juce::String(text).toUpperCase();
}

TEST(Vst3Host, DescribesThePlugin)
{
    auto description = describe();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->pluginFormatName, "VST3");
    EXPECT_EQ(description->name, "Tarn");
    EXPECT_EQ(description->manufacturerName, "Orvel");
    EXPECT_EQ(description->version, "0.2.0");
    EXPECT_EQ(description->category, "Fx");
    EXPECT_FALSE(description->isInstrument);
    EXPECT_EQ(description->numInputChannels, 2);
    EXPECT_EQ(description->numOutputChannels, 2);
    EXPECT_EQ(juce::File(description->fileOrIdentifier).getFileName(), "Orvel.vst3");
}

TEST(Vst3Host, ModuleExportsOnlyTheEntryPointsAndItsFactoryData)
{
    LoadedModule module(moduleBinary());
    ASSERT_TRUE(module.loaded()) << LoadedModule::lastError();

    using BoolEntry = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto initDll = module.symbol<BoolEntry>("InitDll");
    auto exitDll = module.symbol<BoolEntry>("ExitDll");
    auto getFactory = module.symbol<GetFactory>("GetPluginFactory");
    ASSERT_TRUE(initDll && exitDll && getFactory);
#if defined(_WIN32)
    // Windows hosts call InitDll after loading and ExitDll before unloading; nothing else is
    // exported.
    EXPECT_EQ(module.exportedNames(), (std::vector<std::string>{"ExitDll", "GetPluginFactory", "InitDll"}));
    ASSERT_TRUE(initDll());
#else
    using ModuleEntry = bool (*)(void*);
    auto moduleEntry = module.symbol<ModuleEntry>("ModuleEntry");
    auto moduleExit = module.symbol<BoolEntry>("ModuleExit");
    ASSERT_TRUE(moduleEntry && moduleExit);
    EXPECT_TRUE(initDll());
    EXPECT_TRUE(exitDll());
    EXPECT_EQ(module.symbol<void*>("createPluginFilter"), nullptr) << "internal symbols stay hidden";

    ASSERT_TRUE(moduleEntry(module.native()));
#endif
    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    Steinberg::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Orvel");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_NE(info.flags & Steinberg::PFactoryInfo::kUnicode, 0);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);

    struct ExpectedClass
    {
        const char* category;
        const char* subCategories;
        const char* classId; // empty: not checked
    };
    // VST2-compatible ids: "VST" + 'T' (component) or 'E' (controller), the plug-in code "Tarn",
    // then the lower-cased name padded to nine bytes.
    const ExpectedClass expected[]{
        {"Audio Module Class", "Fx", "5653545461726E7461726E0000000000"},
        {"Component Controller Class", "Fx", "5653455461726E7461726E0000000000"},
    };

    ASSERT_EQ(factory->countClasses(), 2);
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 classInfo{};
        ASSERT_EQ(factory2->getClassInfo2(i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ(classInfo.name, "Tarn");
        EXPECT_STREQ(classInfo.category, expected[i].category);
        EXPECT_STREQ(classInfo.version, "0.2.0");
        EXPECT_STREQ(classInfo.vendor, "Orvel");
        if (std::strlen(expected[i].subCategories) > 0)
        {
            EXPECT_STREQ(classInfo.subCategories, expected[i].subCategories);
        }
        if (std::strlen(expected[i].classId) > 0)
        {
            EXPECT_EQ(canonicalClassId(classInfo.cid), expected[i].classId) << classInfo.category;
        }
    }
    factory2->release();
    factory->release();
#if defined(_WIN32)
    EXPECT_TRUE(exitDll());
#else
    EXPECT_TRUE(moduleExit());
#endif
}

TEST(Vst3Host, ParameterListHasOurs111ThenTheWrappersBypassAndMidiControllers)
{
    auto instance = instantiate(44100.0, 512);
    ASSERT_NE(instance, nullptr);
    const auto parameters = hostedParameters(*instance);
    constexpr int midiChannels = 16, controllersPerChannel = 130; // 128 CCs, aftertouch, pitch bend
    ASSERT_EQ(parameters.size(), (size_t) (111 + 1 + midiChannels * controllersPerChannel));

    for (size_t i = 0; i < ParameterIds::all.size(); ++i)
    {
        auto* p = parameters[i];
        EXPECT_EQ(p->getParameterID(), vst3IdFor(ParameterIds::all[i])) << ParameterIds::all[i];
        EXPECT_TRUE(p->isAutomatable()) << ParameterIds::all[i];
    }
    EXPECT_EQ(parameters[0]->getName(100), "Global Bypass");
    EXPECT_EQ(parameters[110]->getName(100), "Width");

    EXPECT_EQ(parameters[111], instance->getBypassParameter());
    EXPECT_EQ(parameters[111]->getName(100), "Bypass");
    EXPECT_EQ(parameters[112]->getName(100), "MIDI CC 0|0");
    EXPECT_EQ(parameters.back()->getName(100), "MIDI CC 15|129");
    for (size_t i = 112; i < parameters.size(); ++i)
        ASSERT_FALSE(parameters[i]->isAutomatable()) << i;
}

// The rate, and whose bypass switch is on: the plug-in's "Global Bypass" or the host's own
// (the wrapper's "Bypass" parameter, which a DAW's bypass button sets).
struct ProcessingAtRate : testing::TestWithParam<std::tuple<double, bool>>
{
};

TEST_P(ProcessingAtRate, ReportsLatency128AndBypassedAudioIsTheInputDelayedBy128Samples)
{
    const auto [rate, hostsBypass] = GetParam();
    const int block = 512, blocks = 12;
    auto instance = instantiate(rate, block);
    ASSERT_NE(instance, nullptr);

    // Either bypass passes the input through the processor's 128-sample dry delay, as the
    // reported latency says; that holds whatever the effect chain does, once the bypass
    // crossfade (a few ms) has settled.
    auto* bypass = hostsBypass ? instance->getBypassParameter() : parameterNamed(*instance, ParameterIds::globalBypass);
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);
    instance->setPlayConfigDetails(2, 2, rate, block);
    instance->prepareToPlay(rate, block);
    // The plug-in announces its latency on activation; the host re-reads it on its message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(instance->getLatencySamples(), 128);
    EXPECT_DOUBLE_EQ(instance->getTailLengthSeconds(), 20.0);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    std::vector<float> input, left, right;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto n = b * block + i;
            const auto x = 0.5f * std::sin(0.01f * (float) n) + 0.001f * (float) (n % 7);
            input.push_back(x);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, -x);
        }
        instance->processBlock(buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            left.push_back(buffer.getSample(0, i));
            right.push_back(buffer.getSample(1, i));
        }
    }
    instance->releaseResources();

    for (size_t n = 0; n < left.size(); ++n)
        ASSERT_TRUE(std::isfinite(left[n]) && std::isfinite(right[n])) << n;

    for (size_t n = 4 * block; n < left.size(); ++n)
    {
        ASSERT_FLOAT_EQ(left[n], input[n - 128]) << "sample " << n;
        ASSERT_FLOAT_EQ(right[n], -input[n - 128]) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndBypasses, ProcessingAtRate,
                         testing::Combine(testing::Values(44100.0, 96000.0), testing::Bool()));

juce::MemoryBlock componentStateOf(const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (auto* child = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(child->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateWithComponentState(const void* data, size_t size)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(juce::MemoryBlock(data, size).toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);
    return block;
}

TEST(Vst3Host, StateRoundTripThroughTheVst3StateStream)
{
    auto source = instantiate(48000.0, 256);
    ASSERT_NE(source, nullptr);
    source->prepareToPlay(48000.0, 256);

    const std::pair<std::string_view, float> changes[]{{ParameterIds::gateThreshold, 0.25f},
                                                       {ParameterIds::ampType, 1.0f},
                                                       {ParameterIds::chorusEnable, 1.0f},
                                                       {ParameterIds::peqBand2Freq, 0.75f}};
    for (const auto& [id, value] : changes)
        parameterNamed(*source, id)->setValueNotifyingHost(value);

    // Parameter changes reach the audio component with the next processing call.
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    source->processBlock(buffer, midi);

    juce::MemoryBlock hostState;
    source->getStateInformation(hostState);
    const auto component = componentStateOf(hostState);
    ASSERT_GT(component.getSize(), 176u + 8u);

    // VST2-compatible framing: "VstW" header (size 8, version 1, bypass 0), then an fxBank chunk
    // with our plug-in code and the processor's own blob at byte 160 of the chunk.
    const auto* bytes = static_cast<const char*>(component.getData());
    auto bigEndianAt = [bytes](size_t offset) { return juce::ByteOrder::bigEndianInt(bytes + offset); };
    EXPECT_EQ(juce::String(bytes, 4), "VstW");
    EXPECT_EQ(bigEndianAt(4), 8u);
    EXPECT_EQ(bigEndianAt(8), 1u);
    EXPECT_EQ(bigEndianAt(12), 0u);
    EXPECT_EQ(juce::String(bytes + 16, 4), "CcnK");
    EXPECT_EQ(juce::String(bytes + 24, 4), "FBCh");
    EXPECT_EQ(juce::String(bytes + 32, 4), "Tarn");
    const auto blobSize = (size_t) bigEndianAt(16 + 156);
    ASSERT_EQ(component.getSize(), 16u + 160u + blobSize);
    EXPECT_EQ(juce::String(bytes + 176, 4), "VC2!");

    auto expectRestored = [&](juce::AudioPluginInstance& target)
    {
        // Values come back snapped to their parameter's grid.
        for (const auto& [id, value] : changes)
            EXPECT_NEAR(parameterNamed(target, id)->getValue(), value, 1e-3f) << id;

        juce::MemoryBlock again;
        target.getStateInformation(again);
        EXPECT_EQ(componentStateOf(again), component) << "the restored processor saves the same state";
    };

    auto framed = instantiate(48000.0, 256);
    ASSERT_NE(framed, nullptr);
    framed->setStateInformation(hostState.getData(), (int) hostState.getSize());
    expectRestored(*framed);

    // A plain stream holding just the processor's blob (no VST2 framing) is read too.
    auto plain = instantiate(48000.0, 256);
    ASSERT_NE(plain, nullptr);
    const auto unframed = hostStateWithComponentState(bytes + 176, blobSize);
    plain->setStateInformation(unframed.getData(), (int) unframed.getSize());
    expectRestored(*plain);
}

// A host saves the plug-in's state (VST2-compatible framing and all) and later restores it into
// a fresh instance: the restored instance must sound exactly like the one that was saved.
TEST(Vst3Host, ARestoredStateRendersLikeTheSavedInstance)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256, blocks = 40;
    juce::MidiBuffer midi;

    auto renderFromScratch = [&](juce::AudioPluginInstance& instance)
    {
        instance.setPlayConfigDetails(2, 2, rate, block);
        instance.prepareToPlay(rate, block);
        juce::AudioBuffer<float> buffer(2, block);
        buffer.clear();
        instance.processBlock(buffer, midi); // parameter values reach the audio component here
        instance.prepareToPlay(rate, block);

        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto n = (float) (b * block + i);
                buffer.setSample(0, i, 0.4f * std::sin(0.021f * n) * std::exp(-0.0004f * std::fmod(n, 6000.0f)));
                buffer.setSample(1, i, 0.3f * std::sin(0.017f * n));
            }
            instance.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert(out.end(), buffer.getReadPointer(ch), buffer.getReadPointer(ch) + block);
        }
        instance.releaseResources();
        return out;
    };

    auto source = instantiate(rate, block);
    ASSERT_NE(source, nullptr);
    const std::pair<std::string_view, float> changes[]{
        {ParameterIds::drive, 0.6f},   {ParameterIds::compEnable, 1.0f}, {ParameterIds::chorusEnable, 1.0f},
        {ParameterIds::ampType, 1.0f}, {ParameterIds::delayMix, 0.5f},   {ParameterIds::cabPan, 0.8f}};
    for (const auto& [id, value] : changes)
        parameterNamed(*source, id)->setValueNotifyingHost(value);
    const auto expected = renderFromScratch(*source);

    juce::MemoryBlock hostState;
    source->getStateInformation(hostState);
    ASSERT_EQ(juce::String(static_cast<const char*>(componentStateOf(hostState).getData()), 4), "VstW");

    auto restored = instantiate(rate, block);
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(hostState.getData(), (int) hostState.getSize());
    const auto output = renderFromScratch(*restored);

    ASSERT_EQ(output.size(), expected.size());
    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_FLOAT_EQ(output[n], expected[n]) << "sample " << n;
}

std::vector<float> parameterValues(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* p : instance.getParameters())
        values.push_back(p->getValue());
    return values;
}

TEST(Vst3Host, ATruncatedFramedStateChangesNothing)
{
    auto source = instantiate(48000.0, 256);
    ASSERT_NE(source, nullptr);
    juce::MemoryBlock hostState;
    source->getStateInformation(hostState);
    const auto component = componentStateOf(hostState);
    ASSERT_GT(component.getSize(), 176u + 8u);

    auto target = instantiate(48000.0, 256);
    ASSERT_NE(target, nullptr);
    parameterNamed(*target, ParameterIds::drive)->setValueNotifyingHost(0.7f);
    parameterNamed(*target, ParameterIds::ampType)->setValueNotifyingHost(0.0f);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    target->processBlock(buffer, midi);
    const auto before = parameterValues(*target);

    // Cut inside the "VstW" header, inside the 160-byte bank header, right after it and inside
    // the blob's own header. The framework's wrapper reads the bank header's fields without
    // checking the size (it reads past the end for the shorter cuts, before any of our code
    // runs) and then hands the processor a size of 0 or less, or the few bytes present; the
    // processor refuses all of them without reading.
    for (const size_t cut : {20u, 40u, 100u, 175u, 176u, 180u, 184u})
    {
        const auto truncated = hostStateWithComponentState(component.getData(), cut);
        target->setStateInformation(truncated.getData(), (int) truncated.getSize());
        target->processBlock(buffer, midi);
        EXPECT_EQ(parameterValues(*target), before) << "cut at " << cut;
    }
}

TEST(Vst3Host, TheOneProgramHasAName)
{
    // Hosts (and the SDK's validator) read the program list through the unit interface and
    // refuse an entry without a name.
    auto instance = instantiate(48000.0, 256);
    ASSERT_NE(instance, nullptr);
    auto* component = static_cast<Steinberg::Vst::IComponent*>(instance->getPlatformSpecificData());
    ASSERT_NE(component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);

    ASSERT_EQ(units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), Steinberg::kResultOk);
    EXPECT_EQ(list.programCount, 1);
    Steinberg::Vst::String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ(juce::String(juce::CharPointer_UTF16(reinterpret_cast<juce::CharPointer_UTF16::CharType*>(name))),
              "Default");
    units->release();
}

TEST(Vst3Host, OpensAndClosesItsEditorRepeatedly)
{
    // The host view asks the plug-in's view for its size, which the editor sets to 960 x 660;
    // opening and closing it over and over leaves nothing behind for the leak checks.
    auto instance = instantiate(48000.0, 256);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    for (int round = 0; round < 5; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 960);
        EXPECT_EQ(editor->getHeight(), 660);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }
}
#if !defined(_WIN32)
// The plug-in's editor draws an SVG background with the helper inside the bundle, beside the
// module: a drawing the helper refuses is refused for that reason (which the editor logs), not
// for a missing helper.
TEST(Vst3Host, EditorDrawsSvgBackgroundsWithTheHelperInsideTheBundle)
{
    ASSERT_TRUE(juce::File(ORVEL_VST3_BINARY_DIR).getChildFile("orvel-svg-render").existsAsFile());
    const juce::TemporaryFile svg(".svg");
    ASSERT_TRUE(svg.getFile().replaceWithText("<html><body>not a drawing</body></html>"));

    auto source = instantiate(48000.0, 256);
    ASSERT_NE(source, nullptr);
    juce::MemoryBlock hostState;
    source->getStateInformation(hostState);
    const auto component = componentStateOf(hostState);
    const auto* bytes = static_cast<const char*>(component.getData());
    const auto blobSize = (int) juce::ByteOrder::bigEndianInt(bytes + 16 + 156);
    auto xml = juce::AudioProcessor::getXmlFromBinary(bytes + 176, blobSize);
    ASSERT_NE(xml, nullptr);
    xml->setAttribute("bgImagePath", svg.getFile().getFullPathName());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    const auto state = hostStateWithComponentState(blob.getData(), blob.getSize());

    auto instance = instantiate(48000.0, 256);
    ASSERT_NE(instance, nullptr);
    instance->setStateInformation(state.getData(), (int) state.getSize());

    // What the plug-in logs goes to the standard error: caught in a file while the editor opens.
    const juce::TemporaryFile log(".log");
    std::fflush(stderr);
    const int saved = dup(2);
    const int caught = open(log.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(caught, 0);
    dup2(caught, 2);
    const auto expected = svg.getFile().getFileName() + " refused: the helper refused the drawing";
    {
        // The picture is drawn off the message thread; the refusal arrives while messages flow.
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditor());
        EXPECT_NE(editor, nullptr);
        for (int i = 0; i < 600 && !log.getFile().loadFileAsString().contains(expected); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(caught);
    const auto text = log.getFile().loadFileAsString();
    EXPECT_TRUE(text.contains(expected)) << text;
}
#endif
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
