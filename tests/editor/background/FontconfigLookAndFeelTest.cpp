#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include "SvgTestSupport.h"
#include "deliverables/svg-render/FontconfigLookAndFeel.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// A font file's name is bytes from the file system, not always UTF-8, and fontconfig hands them
// over as they are: a font whose path is not well-formed UTF-8 is passed over (the framework's own
// choice draws instead), never taken for framework text, whose copies of ill-formed UTF-8 can run
// past their allocation.
TEST(FontconfigLookAndFeel, FontsWhoseFileNamesAreNotUtf8ArePassedOver)
{
    const auto font = svgtest::installedFont();
    ASSERT_TRUE(font.existsAsFile()) << "no font installed";
    struct Case
    {
        std::string name;
        bool named;
    };
    const Case cases[] = {
        {"font.ttf", true},
        {"f\xC3\xB6nt \xE2\x82\xAC.ttf", true},
        {"font\xF0", false},
        {"font\xE2\x82", false},
        {"\xC0\xAF"
         "font",
         false},
        {"font\xED\xA0\x80", false},
        {"font\xF4\x90\x80\x80", false},
        {"f\xF6nt.ttf", false},
    };
    const auto previous = juce::SystemStats::getEnvironmentVariable("FONTCONFIG_FILE", {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String::toHexString(c.name.data(), (int) c.name.size()));
        const juce::TemporaryFile folder;
        ASSERT_TRUE(folder.getFile().createDirectory());
        const auto path = folder.getFile().getFullPathName().toStdString();
        ASSERT_EQ(::symlink(font.getFullPathName().toRawUTF8(), (path + "/" + c.name).c_str()), 0);
        const auto config = folder.getFile().getChildFile("fonts.conf");
        ASSERT_TRUE(config.replaceWithText("<?xml version=\"1.0\"?><fontconfig><dir>" + juce::String(path) +
                                           "</dir><cachedir>" + juce::String(path) + "/cache</cachedir></fontconfig>"));
        ::setenv("FONTCONFIG_FILE", config.getFullPathName().toRawUTF8(), 1);
        juce::File matched;
        {
            const FontconfigLookAndFeel fonts;
            ASSERT_TRUE(fonts.available());
            matched = fonts.match("sans-serif", false, false);
        }
        folder.getFile().deleteRecursively();
        if (c.named)
            EXPECT_EQ(matched.getFullPathName().toStdString(), path + "/" + c.name);
        else
            EXPECT_EQ(matched.getFullPathName().toStdString(), "");
    }
    if (previous.isNotEmpty())
        ::setenv("FONTCONFIG_FILE", previous.toRawUTF8(), 1);
    else
        ::unsetenv("FONTCONFIG_FILE");
}
#endif
