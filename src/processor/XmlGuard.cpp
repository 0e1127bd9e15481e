#include "processor/XmlGuard.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace
{
constexpr auto npos = std::string_view::npos;

// Strict UTF-8. The framework's own check takes any byte, ASCII included, as the tail of a sequence
// whose lead byte announces one, and its parser then steps over that byte unseen: a quote or a '>'
// hidden that way is markup one reader sees and the other does not, and one just before the end
// takes the parser past the end of the text.
bool isValidUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];
        const int extra = lead < 0x80 ? 0 : lead < 0xc2 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : -1;

        if (extra < 0 || text.size() - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
            if (((unsigned char) text[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        // Overlong forms, surrogates and code points beyond U+10FFFF.
        const auto second = (unsigned char) (extra > 0 ? text[i + 1] : 0);
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)
            || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return false;

        i += (size_t) extra + 1;
    }
    return true;
}

bool declaresDocumentType (std::string_view xml)
{
    constexpr std::string_view doctype = "<!DOCTYPE";
    const auto sameLetter = [] (char a, char b) { return std::toupper ((unsigned char) a) == b; };
    return std::search (xml.begin(), xml.end(), doctype.begin(), doctype.end(), sameLetter) != xml.end();
}

// The ASCII characters the parser takes into a name; other bytes end one.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '.' || c == '-';
}

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the character reference at the start of the text, or 0 for any other use of '&':
// the parser takes everything up to the next ';' as an entity name, wherever that is, and steps
// over the character after a broken numeric one.
size_t entityLength (std::string_view text)
{
    for (const std::string_view named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (text.size() >= named.size()
            && std::equal (named.begin(), named.end(), text.begin(), [] (char a, char b) { return a == std::tolower ((unsigned char) b); }))
            return named.size();

    if (text.size() < 2 || text[1] != '#')
        return 0;

    // A code point, so that the framework writes it back as a reference this accepts.
    const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
    const auto start = hex ? size_t (3) : size_t (2);
    auto end = start;
    long value = 0;

    for (; end < text.size() && end - start <= 7; ++end)
    {
        const auto digit = (unsigned char) text[end];

        if (hex ? ! std::isxdigit (digit) : ! std::isdigit (digit))
            break;

        value = value * (hex ? 16 : 10) + (std::isdigit (digit) ? digit - '0' : std::tolower (digit) - 'a' + 10);
    }

    return end > start && value <= 0x10ffff && end < text.size() && text[end] == ';' ? end + 1 : 0;
}
} // namespace

bool XmlGuard::isSafeToParse (std::string_view xml, int maxDepth, Ending ending)
{
    xml = xml.substr (0, xml.find ('\0'));

    if (! isValidUtf8 (xml) || declaresDocumentType (xml))
        return false;

    // What to answer for text that ends early: everything read so far was sound.
    const auto cutOff = ending == Ending::mayBeCutOff;
    const auto size = xml.size();
    const auto startsAt = [&xml] (size_t at, std::string_view prefix) { return xml.compare (at, prefix.size(), prefix) == 0; };

    std::vector<std::string_view> attributeNames;
    int depth = 0;
    size_t i = 0;

    while (i < size)
    {
        const char c = xml[i];

        if (c == '&')
        {
            const auto length = entityLength (xml.substr (i));

            if (depth == 0 || length == 0)
                return false;

            i += length;
        }
        else if (c != '<')
        {
            if (depth == 0 && ! isSpace (c))
                return false; // text outside the root element

            ++i;
        }
        else if (startsAt (i, "<!--") || startsAt (i, "<![CDATA[") || startsAt (i, "<?"))
        {
            const auto isComment = startsAt (i, "<!--"), isCData = startsAt (i, "<![CDATA[");

            // CDATA outside the root means nothing to the parser; a processing instruction inside
            // an element, followed by text, sends it round in a loop for ever.
            if ((isCData && depth == 0) || (! isComment && ! isCData && depth > 0))
                return false;

            // Searched from where the parser searches, past the opening.
            const auto opening = isComment ? size_t (4) : isCData ? size_t (9) : size_t (2);
            const auto terminator = isComment ? std::string_view ("-->") : isCData ? std::string_view ("]]>") : std::string_view ("?>");
            const auto end = xml.find (terminator, i + opening);

            if (end == npos)
                return cutOff;

            i = end + terminator.size();
        }
        else if (startsAt (i, "</"))
        {
            if (depth == 0)
                return false;

            const auto end = xml.find ('>', i + 2);

            if (end == npos)
                return cutOff;

            i = end + 1;

            if (--depth == 0)
                return true; // the parser stops reading once the root element is closed
        }
        else
        {
            // A start tag: a name, name="value" pairs, then > or />. The parser reads a name, a
            // quote or a '>' somewhere else differently (or gives up on the element there).
            auto at = i + 1;
            bool selfClosing = false;
            attributeNames.clear();

            if (at < size && ! isNameChar (xml[at]))
                return false;

            while (at < size && isNameChar (xml[at]))
                ++at;

            for (;;)
            {
                while (at < size && isSpace (xml[at]))
                    ++at;

                if (at >= size)
                    return cutOff;

                if (xml[at] == '>' || (xml[at] == '/' && at + 1 < size && xml[at + 1] == '>'))
                {
                    selfClosing = xml[at] == '/';
                    at += selfClosing ? 2 : 1;
                    break;
                }

                if (xml[at] == '/' && at + 1 >= size)
                    return cutOff;

                if (! isNameChar (xml[at]))
                    return false;

                const auto nameStart = at;
                while (at < size && isNameChar (xml[at]))
                    ++at;
                attributeNames.push_back (xml.substr (nameStart, at - nameStart));

                while (at < size && isSpace (xml[at]))
                    ++at;

                if (at < size && xml[at] != '=')
                    return false;

                for (++at; at < size && isSpace (xml[at]);)
                    ++at;

                if (at < size && xml[at] != '"' && xml[at] != '\'')
                    return false;

                if (at >= size)
                    return cutOff;

                const auto quote = xml[at++];

                while (at < size && xml[at] != quote)
                {
                    if (xml[at] != '&')
                    {
                        ++at;
                        continue;
                    }

                    const auto length = entityLength (xml.substr (at));

                    if (length == 0)
                        return false;

                    at += length;
                }

                if (at >= size)
                    return cutOff;

                ++at; // the closing quote
            }

            // A repeated attribute: the framework's tree reads the first, but writes back the last.
            std::sort (attributeNames.begin(), attributeNames.end());
            if (std::adjacent_find (attributeNames.begin(), attributeNames.end()) != attributeNames.end())
                return false;

            i = at;

            if (selfClosing && depth == 0)
                return true; // an empty root element

            if (! selfClosing && ++depth > maxDepth)
                return false;
        }
    }

    return cutOff && depth > 0; // no root element at all, or one still open: the text was cut off
}

bool XmlGuard::isSafeNumberText (std::string_view text)
{
    constexpr size_t maxExponentDigits = 4;
    const auto isDigit = [&text] (size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        auto digits = i + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
            ++digits;

        auto end = digits;
        while (isDigit (end))
            ++end;

        if (end - digits > maxExponentDigits)
            return false;
    }
    return true;
}
