#include "editor/background/SvgTextCheck.h"

#include "processor/files/XmlTextScanner.h"

#include <initializer_list>

namespace SvgTextCheck
{
bool isPlainText(const char* text, std::size_t length, int maxNesting) noexcept
{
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
