#pragma once

#include "processor/cabinet/CabinetRequest.h"

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

class CabinetStage;

/// The two cabinet impulse-response slots (0 = A, 1 = B): their paths, the hand-over of new
/// responses to the audio thread, the unit-impulse default, the slot names and the auto-align of
/// B to A.
///
/// Hand-over: a publisher stores a plain pointer into the slot's pending cell; the retire list
/// owns every published request. Why not std::atomic<std::shared_ptr>: libstdc++ implements it
/// with a lock. The pending cell is only ever exchanged, so exactly one thread takes each request
/// out of it (the audio thread, or a publisher replacing it unseen); that thread marks it finished
/// and the retire list frees finished requests on a publishing thread, never the audio thread.
///
/// Threads: `pathLock` (the processor's, recursive) guards the paths, the retire list and the last
/// refusal texts; it is taken on the message, state-restoring and preparing threads only.
/// applyPending runs on the audio thread only.
class CabinetSlots
{
public:
    CabinetSlots(juce::AudioProcessorValueTreeState& parameters, juce::CriticalSection& pathLock,
                 const std::atomic<bool>& isPrepared, const std::atomic<double>& currentSampleRate);
    ~CabinetSlots();

    /// Reads the whole file on the calling thread and publishes it to the slot; false, with the
    /// slot, its path and its response unchanged, when the slot index or the file is refused
    /// (see ImpulseResponseReader; the reason is in getLastError()).
    bool loadCabinetIr(int slot, const juce::String& path);
    /// Any non-audio thread: makes `request` the slot's next response.
    void publishCabinetIr(int slot, std::shared_ptr<CabinetRequest> request);
    /// Audio thread, start of every sub-block: moves each waiting buffer into the stage's slot
    /// convolution (one atomic exchange per slot; no allocation, free or lock).
    void applyPendingCabinetIrs(CabinetStage& stage) noexcept;
    /// Publishes the one-sample unit impulse at the current rate; the path is not touched.
    void loadDefaultCabinetIr(int slot);
    /// Forgets the slot's file; when prepared, publishes the unit impulse.
    void clearCabinetIr(int slot);
    /// A slot's path from a restored state: empty clears the slot; a file is loaded as by
    /// loadCabinetIr; a file that is refused is kept as the slot's path all the same (so that
    /// saving again still names it) with its refusal, and the slot gets the unit impulse when
    /// prepared.
    void restoreCabinetIr(int slot, const juce::String& path);

    /// Preparing thread, processing stopped, before the stage is prepared: drops requests not yet
    /// taken and hands each slot's file (read and checked again) or, when the path is empty or the
    /// file gone or refused, the unit impulse at `sampleRate` to the stage, so that its prepare
    /// starts with them.
    void loadForPrepare(CabinetStage& stage, double sampleRate);

    /// True when both slots play files of theirs (stored, existing and not refused).
    bool hasBothCabinetIrFiles() const;
    /// The file name when the slot plays its stored file and the file exists; the file name and
    /// " (refused)" when the stored file was refused; else "Slot A (Default)" / "Slot B (Empty)".
    juce::String getCabinetSlotName(int slot) const;
    /// Why the slot's stored file was refused at its last load (restored state or prepare), so
    /// that the slot plays the unit impulse; empty when it plays its file or has none.
    juce::String getSlotRefusal(int slot) const;
    /// The stored path of the slot (what the state saves); empty for no file or a wrong index.
    juce::String getCabinetIrPath(int slot) const;
    /// Why the last refused load was refused (empty after a successful one).
    juce::String getLastError() const;

    /// Message thread: aligns slot B to slot A and sets `cabFlipB` and `cabAlignDelayMs`; false
    /// (nothing changed) when a slot plays no file of its own, a file is refused, or the overlap after
    /// resampling to 48 kHz is shorter than 64 samples.
    bool autoAlignCabinetB();
    /// Why the last autoAlignCabinetB returned false, for the player ("slot B has no file", "IR A
    /// was refused", "IR A cannot be read", "IR B under 64 samples at 48 kHz"); empty after one
    /// that succeeded.
    juce::String getAlignError() const;
    float getCabAlignCorrelation() const noexcept { return alignCorrelation.load(); }
    float getCabAlignDelayMs() const noexcept;

    /// Requests still held by the retire list (for tests).
    size_t getRetiredCount() const;

private:
    static std::shared_ptr<CabinetRequest> makeUnitImpulse(double sampleRate);
    juce::String& pathOf(int slot) noexcept { return slot == 1 ? cabIrPathB : cabIrPathA; }
    const juce::String& pathOf(int slot) const noexcept { return slot == 1 ? cabIrPathB : cabIrPathA; }
    static bool namesExistingFile(const juce::String& path);
    /// Under pathLock: the slot plays the file its path names, and the file still exists.
    bool playsExistingFile(int slot) const;
    void setParameter(const char* id, float plainValue);
    /// The alignment itself: empty when applied, else the reason it was not.
    juce::String alignB();

    juce::AudioProcessorValueTreeState& parameters;
    juce::CriticalSection& pathLock;
    const std::atomic<bool>& isPrepared;
    const std::atomic<double>& currentSampleRate;

    std::array<std::atomic<CabinetRequest*>, 2> pendingCabinetIrs{};
    std::vector<std::shared_ptr<CabinetRequest>> cabinetIrRetireList; // pathLock
    juce::String cabIrPathA, cabIrPathB;                              // pathLock
    juce::String lastError;                                           // pathLock
    juce::String alignError;                                          // pathLock
    // Why each slot's stored file is not what it plays (empty when it is, or when there is none).
    std::array<juce::String, 2> refusals; // pathLock
    std::atomic<float> alignCorrelation{0.0f};

    static_assert(std::atomic<CabinetRequest*>::is_always_lock_free);
};
