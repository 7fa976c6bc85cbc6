#pragma once

#include "editor/background/StopSignal.h"
#include "editor/background/SvgBackgroundReader.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/// Loads background pictures on a thread of its own, one at a time, so the message thread never
/// waits on a file, a decoder or the SVG helper. A new load supersedes the one in progress: that
/// one's helper is ended at once and its picture never arrives.
///
/// Threads: construction, load, cancel, deliverFinished, the getters and destruction on the
/// message thread (or one other thread that owns the loader); `onFinished` is called there, from
/// deliverFinished or from an asynchronous call the loader posts when a picture is ready.
/// Destruction stops the load in progress and joins the thread: it waits only until the reader
/// notices its stop (a helper is ended at once, a bitmap decode leaves within a row of its
/// picture), and no thread of the loader runs once it returns.
class BackgroundLoader : private juce::AsyncUpdater
{
public:
    /// `reader` is what the thread runs for each file (BackgroundImageReader::load when empty);
    /// it must return soon once its StopSignal is raised: the loader's destruction waits for it.
    using Reader = std::function<juce::Image(const juce::File&, const SvgBackgroundReader::View&, const StopSignal&)>;

    explicit BackgroundLoader(SvgBackgroundReader::View view, Reader reader = {});
    ~BackgroundLoader() override;

    /// Called with a finished load's number and its picture (null when the file does not load).
    std::function<void(int job, const juce::Image& picture)> onFinished;

    /// Starts loading `file` and returns the load's number (counting from 1); ends the load in
    /// progress, if any, whose picture then never arrives.
    int load(const juce::File& file);
    /// Ends the load in progress, if any; its picture never arrives.
    void cancel();
    /// Calls onFinished when a load has finished and not yet been delivered.
    void deliverFinished();

    /// Whether a load is in progress or finished and not yet delivered.
    bool isBusy() const;
    /// The file of that load (a default File when none).
    juce::File busyFile() const;
    /// The number of that load (0 when none).
    int busyJob() const;

    const SvgBackgroundReader::View& getView() const noexcept { return view; }

private:
    struct Shared;
    void handleAsyncUpdate() override;

    SvgBackgroundReader::View view;
    std::unique_ptr<Shared> shared;
};
