#include "processor/cabinet/CabinetSlots.h"

#include "processor/ParameterIds.h"
#include "processor/cabinet/CabinetAlignment.h"
#include "processor/cabinet/ImpulseResponseReader.h"
#include "processor/stages/CabinetStage.h"

#include <filesystem>

CabinetSlots::CabinetSlots(juce::AudioProcessorValueTreeState& tree, juce::CriticalSection& lock,
                           const std::atomic<bool>& prepared, const std::atomic<double>& rate)
    : parameters(tree), pathLock(lock), isPrepared(prepared), currentSampleRate(rate)
{
}

CabinetSlots::~CabinetSlots() = default;

std::shared_ptr<CabinetRequest> CabinetSlots::makeUnitImpulse(double sampleRate)
{
    auto request = std::make_shared<CabinetRequest>();
    request->buffer.setSize(1, 1);
    request->buffer.setSample(0, 0, 1.0f);
    request->sampleRate = sampleRate;
    request->normalise = false;
    return request;
}

bool CabinetSlots::namesExistingFile(const juce::String& path)
{
    return ImpulseResponseReader::checkPath(path).isEmpty();
}

bool CabinetSlots::loadCabinetIr(int slot, const juce::String& path)
{
    juce::String error;
    std::shared_ptr<CabinetRequest> request;

    if (slot != 0 && slot != 1)
        error = "No cabinet slot " + juce::String(slot);
    else if (auto result = ImpulseResponseReader::read(path); !result.ok())
        error = result.error;
    else
    {
        try
        {
            request = std::make_shared<CabinetRequest>();
        }
        catch (const std::bad_alloc&)
        {
            error = "Not enough memory for the impulse response";
        }
        if (request != nullptr)
        {
            request->buffer = std::move(result.buffer);
            request->sampleRate = result.sampleRate;
            request->normalise = true;
        }
    }

    const juce::ScopedLock lock(pathLock);
    lastError = error;
    if (request == nullptr)
        return false;

    pathOf(slot) = path;
    publishCabinetIr(slot, std::move(request));
    return true;
}

void CabinetSlots::publishCabinetIr(int slot, std::shared_ptr<CabinetRequest> request)
{
    if ((slot != 0 && slot != 1) || request == nullptr)
        return;

    const juce::ScopedLock lock(pathLock);

    std::erase_if(cabinetIrRetireList, [](const std::shared_ptr<CabinetRequest>& retired)
                  { return retired.use_count() == 1 && retired->finished.load(std::memory_order_acquire); });
    cabinetIrRetireList.push_back(request);

    // A request replaced before the audio thread took it never reaches the convolution.
    if (auto* replaced = pendingCabinetIrs[(size_t) slot].exchange(request.get()))
        replaced->finished.store(true, std::memory_order_release);
}

void CabinetSlots::applyPendingCabinetIrs(CabinetStage& stage) noexcept
{
    for (int slot = 0; slot < 2; ++slot)
        if (auto* request = pendingCabinetIrs[(size_t) slot].exchange(nullptr))
        {
            stage.handOver(slot, std::move(request->buffer), request->sampleRate, request->normalise);
            request->finished.store(true, std::memory_order_release);
        }
}

void CabinetSlots::loadDefaultCabinetIr(int slot)
{
    publishCabinetIr(slot, makeUnitImpulse(currentSampleRate.load()));
}

void CabinetSlots::clearCabinetIr(int slot)
{
    if (slot != 0 && slot != 1)
        return;
    {
        const juce::ScopedLock lock(pathLock);
        pathOf(slot) = {};
    }
    if (isPrepared.load())
        loadDefaultCabinetIr(slot);
}

void CabinetSlots::restoreCabinetIrPath(int slot, const juce::String& path)
{
    if (slot != 0 && slot != 1)
        return;
    {
        const juce::ScopedLock lock(pathLock);
        pathOf(slot) = path;
    }
    if (isPrepared.load())
        loadDefaultCabinetIr(slot);
}

void CabinetSlots::loadForPrepare(CabinetStage& stage, double sampleRate)
{
    const juce::ScopedLock lock(pathLock);

    for (int slot = 0; slot < 2; ++slot)
    {
        if (auto* dropped = pendingCabinetIrs[(size_t) slot].exchange(nullptr))
            dropped->finished.store(true, std::memory_order_release);

        // Read here with the same checks as any load, rather than by the convolution's own file
        // loader, which trusts the header's length.
        auto result = ImpulseResponseReader::read(pathOf(slot));
        if (result.ok())
            stage.loadBeforePrepare(slot, std::move(result.buffer), result.sampleRate, true);
        else
        {
            juce::AudioBuffer<float> unit(1, 1);
            unit.setSample(0, 0, 1.0f);
            stage.loadBeforePrepare(slot, std::move(unit), sampleRate, false);
        }
    }
}

bool CabinetSlots::hasBothCabinetIrFiles() const
{
    const juce::ScopedLock lock(pathLock);
    return namesExistingFile(cabIrPathA) && namesExistingFile(cabIrPathB);
}

juce::String CabinetSlots::getCabinetSlotName(int slot) const
{
    const juce::ScopedLock lock(pathLock);
    const auto& path = pathOf(slot);

    if (path.isNotEmpty() && namesExistingFile(path))
        return path.fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false);

    return slot == 1 ? "Slot B (Empty)" : "Slot A (Default)";
}

juce::String CabinetSlots::getCabinetIrPath(int slot) const
{
    const juce::ScopedLock lock(pathLock);
    return slot == 0 || slot == 1 ? pathOf(slot) : juce::String();
}

juce::String CabinetSlots::getLastError() const
{
    const juce::ScopedLock lock(pathLock);
    return lastError;
}

size_t CabinetSlots::getRetiredCount() const
{
    const juce::ScopedLock lock(pathLock);
    return cabinetIrRetireList.size();
}

void CabinetSlots::setParameter(const char* id, float plainValue)
{
    if (auto* parameter = parameters.getParameter(id))
    {
        parameter->beginChangeGesture();
        const auto legal = parameter->getNormalisableRange().snapToLegalValue(plainValue);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(legal));
        parameter->endChangeGesture();
    }
}

bool CabinetSlots::autoAlignCabinetB()
{
    const auto error = alignB();
    const juce::ScopedLock lock(pathLock);
    alignError = error;
    return error.isEmpty();
}

juce::String CabinetSlots::getAlignError() const
{
    const juce::ScopedLock lock(pathLock);
    return alignError;
}

juce::String CabinetSlots::alignB()
{
    juce::String pathA, pathB;
    {
        const juce::ScopedLock lock(pathLock);
        pathA = cabIrPathA;
        pathB = cabIrPathB;
    }
    if (!namesExistingFile(pathA))
        return "slot A has no file";
    if (!namesExistingFile(pathB))
        return "slot B has no file";

    std::vector<float> a, b;
    double rateA = 0.0, rateB = 0.0;
    if (!ImpulseResponseReader::readImpulseResponseMono(juce::File(pathA), a, rateA))
        return "IR A cannot be read";
    if (!ImpulseResponseReader::readImpulseResponseMono(juce::File(pathB), b, rateB))
        return "IR B cannot be read";

    ImpulseResponseReader::resampleTo48k(a, rateA);
    ImpulseResponseReader::resampleTo48k(b, rateB);

    const auto found = CabinetAlignment::find(a, b);
    if (!found.has_value())
        return a.size() < b.size() ? "IR A under 64 samples at 48 kHz" : "IR B under 64 samples at 48 kHz";

    alignCorrelation.store((float) found->correlation);
    setParameter(ParameterIds::cabFlipB, found->correlation < 0.0 ? 1.0f : 0.0f);
    setParameter(ParameterIds::cabAlignDelayMs, CabinetAlignment::delayMsForLag(found->lag));
    return {};
}

float CabinetSlots::getCabAlignDelayMs() const noexcept
{
    if (const auto* value = parameters.getRawParameterValue(ParameterIds::cabAlignDelayMs))
        return value->load();
    return 0.0f;
}
