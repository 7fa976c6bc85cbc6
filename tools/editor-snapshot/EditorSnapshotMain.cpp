// orvel-editor-snapshot: draws the editor, one PNG per page and window size, with JUCE's
// software renderer (no display server needed).
//
// Usage: orvel-editor-snapshot [OUTPUT_DIR] [--model FILE.nam] [--background IMAGE]
// Writes OUTPUT_DIR/editor-PAGE-SIZE.png for the pages amp, fx, tools and the sizes small,
// medium, large, xlarge, and beside each editor-PAGE-SIZE-surface.png, the page's whole scrolled
// surface (OUTPUT_DIR defaults to the working directory).
#include "editor/EditorLayoutMath.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <iostream>

namespace
{
int run(const juce::StringArray& args)
{
    juce::File outputDir = juce::File::getCurrentWorkingDirectory();
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--model" && i + 1 < args.size())
        {
            processor.loadNamModel(juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]).getFullPathName());
            for (int wait = 0; wait < 1000 && !processor.isNamLoadIdle(); ++wait)
                juce::Thread::sleep(10);
        }
        else if (args[i] == "--background" && i + 1 < args.size())
        {
            processor.setBackgroundImagePath(
                juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]).getFullPathName());
        }
        else if (!args[i].startsWith("--"))
        {
            outputDir = juce::File::getCurrentWorkingDirectory().getChildFile(args[i]);
        }
        else
        {
            std::cerr << "usage: orvel-editor-snapshot [OUTPUT_DIR] [--model FILE.nam] [--background IMAGE]\n";
            return 2;
        }
    }
    if (!outputDir.createDirectory())
    {
        std::cerr << "cannot create " << outputDir.getFullPathName() << "\n";
        return 1;
    }

    auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);
    // The background is drawn off the message thread; the timer's tick shows it once drawn.
    while (editor->isBackgroundBeingDrawn())
    {
        juce::Thread::sleep(5);
        editor->timerCallback();
    }
    const auto write = [&outputDir](const juce::Image& image, const juce::String& name)
    {
        const auto file = outputDir.getChildFile(name);
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return false;
        }
        std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        return true;
    };
    const std::array<const char*, 3> pages{"amp", "fx", "tools"};
    const std::array<const char*, 4> sizes{"small", "medium", "large", "xlarge"};
    for (int size = 0; size < 4; ++size)
        for (int page = 0; page < 3; ++page)
        {
            // Through the size box, as the player picks a size, so the box shows it too.
            for (auto* child : editor->getChildren())
                if (auto* box = dynamic_cast<juce::ComboBox*>(child); box != nullptr && box->getItemText(0) == "Small")
                    box->setSelectedId(size + 1, juce::sendNotificationSync);
            if (editor->getWidth() != EditorLayoutMath::windowSize(size).x)
                editor->applySizePreset(size);
            editor->showPage(page);
            const auto name =
                juce::String("editor-") + pages[static_cast<size_t>(page)] + "-" + sizes[static_cast<size_t>(size)];
            // The window as shown, then the whole scrolled surface of the page (what scrolling
            // reveals), over the window's background.
            if (!write(editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f), name + ".png"))
                return 1;
            auto& surface = editor->getModuleSurface();
            juce::Image full(juce::Image::ARGB, surface.getWidth(), surface.getHeight(), true);
            {
                juce::Graphics g(full);
                g.fillAll(juce::Colour(0xff100e0c));
                surface.paintEntireComponent(g, true);
            }
            if (!write(full, name + "-surface.png"))
                return 1;
        }
    editor.reset();
    processor.releaseResources();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(argv[i]);
    return run(args);
}
