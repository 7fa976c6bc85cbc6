#include "processor/state/StateXmlCheck.h"

#include "processor/files/XmlTextScanner.h"

bool StateXmlCheck::isPlainDocument(const char* text, std::size_t length, int maxDepth) noexcept
{
    if (text == nullptr || maxDepth < 1)
        return false;

    XmlTextScanner in(text, length);

    // Prolog: declarations and comments only; no document type (it can define entities).
    for (;;)
    {
        in.skipSpace();
        if (in.startsWith("<?"))
        {
            if (!in.skipPast("?>"))
                return false;
        }
        else if (in.startsWith("<!--"))
        {
            in.advance(4);
            if (!in.skipPast("-->"))
                return false;
        }
        else
            break;
    }

    return in.readRootElement(maxDepth);
}
