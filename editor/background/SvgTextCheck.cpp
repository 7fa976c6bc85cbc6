#include "editor/background/SvgTextCheck.h"

#include "processor/files/XmlTextScanner.h"

#include <initializer_list>

namespace SvgTextCheck
{
bool isPlainText(const char* text, std::size_t length, int maxNesting, std::size_t maxElements,
                 std::size_t maxAttributes) noexcept
{
    // Every element begins with '<' and a name, every attribute has its '='; counted before
    // anything else is read.
    std::size_t elements = 0, equals = 0;
    for (std::size_t i = 0; i + 1 < length; ++i)
    {
        if (text[i] == '<' && XmlTextScanner::isNameChar(text[i + 1]) && ++elements > maxElements)
            return false;
        if (text[i] == '=' && ++equals > maxAttributes)
            return false;
    }

    XmlTextScanner in(text, length);
    in.skipSpace();
    if (in.startsWith("<?xml"))
        if (!in.skipPast("?>"))
            return false;

    // Nowhere else, not even inside a value or comment: should the parser's reading of the
    // structure ever part from this scan's, these still cannot reach it.
    for (const auto* never : {"<?", "<!ENTITY"})
    {
        XmlTextScanner rest = in;
        if (rest.skipPast(never))
            return false;
    }

    bool documentType = false;
    for (;;)
    {
        in.skipSpace();
        if (in.startsWith("<!--"))
        {
            in.advance(4);
            if (!in.skipPast("-->"))
                return false;
        }
        else if (in.startsWith("<!DOCTYPE") && !documentType)
        {
            documentType = true;
            if (!in.readDocumentType())
                return false;
        }
        else
            break;
    }

    return in.readRootElement(maxNesting);
}
} // namespace SvgTextCheck
