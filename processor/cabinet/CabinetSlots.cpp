/*
 * Keeps the two cabinet slots' stored paths and refusal texts under pathLock and passes each new
 * response to the audio thread through a per-slot atomic pointer cell. A load reads and checks the
 * file on the calling thread, wraps it in a request the retire list owns, and publishes it;
 * applyPendingCabinetIrs empties the cell and moves the buffer into the stage. A request is freed
 * on a later publish once it is marked finished and the retire list holds its last reference.
 * loadForPrepare rereads the stored paths straight into the stage, and alignB reads both files to
 * set B's flip and delay parameters.
 */
#include "processor/cabinet/CabinetSlots.h"

#include "processor/ParameterIds.h"
#include "processor/cabinet/CabinetAlignment.h"
#include "processor/cabinet/ImpulseResponseReader.h"
#include "processor/files/QuotedText.h"
#include "processor/stages/CabinetStage.h"

#include <filesystem>

CabinetSlots::CabinetSlots(juce::AudioProcessorValueTreeState& tree, juce::CriticalSection& lock,
                           const std::atomic<bool>& prepared, const std::atomic<double>& rate)
    : parameters(tree), pathLock(lock), isPrepared(prepared), currentSampleRate(rate)
{
}

CabinetSlots::~CabinetSlots() = default;

// A single sample of 1.0 leaves the signal as it is, so there is nothing to normalise.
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
    // The read and the allocation happen before pathLock is taken, so a slow file read does not
    // hold the lock.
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
    // Set on every call, so a successful load clears the previous refusal text.
    lastError = error;
    if (request == nullptr)
        return false;

    pathOf(slot) = path;
    // The slot now plays its file, so any earlier refusal no longer applies.
    refusals[(size_t) slot] = {};
    publishCabinetIr(slot, std::move(request));
    return true;
}

void CabinetSlots::publishCabinetIr(int slot, std::shared_ptr<CabinetRequest> request)
{
    if ((slot != 0 && slot != 1) || request == nullptr)
        return;

    const juce::ScopedLock lock(pathLock);

    // A request is freed only when this list holds its last reference and its taker has marked it
    // finished, so the audio thread never frees one.
    std::erase_if(cabinetIrRetireList, [](const std::shared_ptr<CabinetRequest>& retired)
                  { return retired.use_count() == 1 && retired->finished.load(std::memory_order_acquire); });
    // Pushed before the cell is exchanged, so the cell never holds a pointer the list does not
    // own.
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
            // Stored after the move with release, so a publisher that sees it with acquire sees
            // the buffer already emptied.
            request->finished.store(true, std::memory_order_release);
        }
}

void CabinetSlots::loadDefaultCabinetIr(int slot)
{
    publishCabinetIr(slot, makeUnitImpulse(currentSampleRate.load()));
}

void CabinetSlots::clearCabinetIr(int slot)
{
    restoreCabinetIr(slot, {});
}

void CabinetSlots::restoreCabinetIr(int slot, const juce::String& path)
{
    if (slot != 0 && slot != 1)
        return;
    // On refusal, loadCabinetIr has just set lastError, which becomes the slot's refusal below; an
    // empty path skips the load and records no refusal.
    if (path.isNotEmpty() && loadCabinetIr(slot, path))
        return;
    {
        // A refused file stays the slot's path: the player's reference survives the next save (a
        // drive not yet mounted, a file mended later); the slot says it was refused, and why.
        const juce::ScopedLock lock(pathLock);
        pathOf(slot) = path;
        refusals[(size_t) slot] = path.isEmpty() ? juce::String() : lastError;
    }
    // Before prepare nothing is published; loadForPrepare gives the slot its unit impulse then.
    if (isPrepared.load())
        loadDefaultCabinetIr(slot);
}

void CabinetSlots::loadForPrepare(CabinetStage& stage, double sampleRate)
{
    const juce::ScopedLock lock(pathLock);

    for (int slot = 0; slot < 2; ++slot)
    {
        // Requests not yet taken are marked finished so a later publish can free them; the stage
        // gets its responses directly instead.
        if (auto* dropped = pendingCabinetIrs[(size_t) slot].exchange(nullptr))
            dropped->finished.store(true, std::memory_order_release);

        // Read here with the same checks as any load, rather than by the convolution's own file
        // loader, which trusts the header's length.
        auto result = ImpulseResponseReader::read(pathOf(slot));
        // An empty path records no refusal, whatever read returns for it.
        refusals[(size_t) slot] = pathOf(slot).isEmpty() ? juce::String() : result.error;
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

bool CabinetSlots::playsExistingFile(int slot) const
{
    const auto& path = pathOf(slot);
    // Any index other than 1 reads slot A's refusal, matching pathOf. The file is checked again
    // now, so one gone since its load no longer counts.
    return path.isNotEmpty() && refusals[slot == 1 ? 1u : 0u].isEmpty() && namesExistingFile(path);
}

bool CabinetSlots::hasBothCabinetIrFiles() const
{
    const juce::ScopedLock lock(pathLock);
    return playsExistingFile(0) && playsExistingFile(1);
}

juce::String CabinetSlots::getCabinetSlotName(int slot) const
{
    const juce::ScopedLock lock(pathLock);
    const auto& path = pathOf(slot);
    // A refused path may come from a state, of any length.
    const auto name = QuotedText::fileName(path);

    if (playsExistingFile(slot))
        return name;
    // A stored path that is not played and has no refusal, such as a file gone since, falls
    // through to the default names.
    if (path.isNotEmpty() && refusals[slot == 1 ? 1u : 0u].isNotEmpty())
        return name + " (refused)";

    return slot == 1 ? "Slot B (Empty)" : "Slot A (Default)";
}

juce::String CabinetSlots::getSlotRefusal(int slot) const
{
    const juce::ScopedLock lock(pathLock);
    return slot == 0 || slot == 1 ? refusals[(size_t) slot] : juce::String();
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
    // An unknown id changes nothing. Otherwise the value is snapped to the range, then sent
    // normalised inside one gesture, so the host records a single edit.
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
    // alignB takes pathLock only briefly; the result is stored under the lock afterwards.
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
        // Only files the slots play: aligning to a refused file would set B against a response
        // that is not running.
        const juce::ScopedLock lock(pathLock);
        for (const int slot : {0, 1})
            if (!playsExistingFile(slot))
            {
                const auto name = juce::String(slot == 0 ? "A" : "B");
                return refusals[(size_t) slot].isNotEmpty() ? "IR " + name + " was refused"
                                                            : "slot " + name + " has no file";
            }
        // Copied under the lock so the file reads below run without it.
        pathA = cabIrPathA;
        pathB = cabIrPathB;
    }

    std::vector<float> a, b;
    double rateA = 0.0, rateB = 0.0;
    if (!ImpulseResponseReader::readImpulseResponseMono(juce::File(pathA), a, rateA))
        return "IR A cannot be read";
    if (!ImpulseResponseReader::readImpulseResponseMono(juce::File(pathB), b, rateB))
        return "IR B cannot be read";

    // Both are brought to 48 kHz because find and delayMsForLag assume that rate.
    ImpulseResponseReader::resampleTo48k(a, rateA);
    ImpulseResponseReader::resampleTo48k(b, rateB);

    const auto found = CabinetAlignment::find(a, b);
    if (!found.has_value())
        return a.size() < b.size() ? "IR A under 64 samples at 48 kHz" : "IR B under 64 samples at 48 kHz";

    alignCorrelation.store((float) found->correlation);
    // A negative correlation means B is inverted, so the flip is set; the delay is the negated
    // lag, so it cancels B's offset.
    setParameter(ParameterIds::cabFlipB, found->correlation < 0.0 ? 1.0f : 0.0f);
    setParameter(ParameterIds::cabAlignDelayMs, CabinetAlignment::delayMsForLag(found->lag));
    return {};
}

float CabinetSlots::getCabAlignDelayMs() const noexcept
{
    // 0 when the tree has no such parameter.
    if (const auto* value = parameters.getRawParameterValue(ParameterIds::cabAlignDelayMs))
        return value->load();
    return 0.0f;
}
