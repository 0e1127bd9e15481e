#pragma once

#include <string_view>

// Checks untrusted XML text before the framework's parser sees it. That parser recurses once per
// nesting level, and expands the entities a document type declares recursively and without limit,
// so a hostile document can run the host out of stack either way. It also steps over as many bytes
// as a broken UTF-8 sequence announces (past the end of the text, for one cut off there), loops for
// ever on a processing instruction followed by text inside an element, and takes all up to the next
// ';' after a '&' for an entity name, markup included.
namespace XmlGuard
{
enum class Ending
{
    mayBeCutOff,   // a document cut off before its end is fine (the parser quietly accepts one)
    mustBeComplete // text with no element, or one still open at the end, fails
};

// True for text the parser reads exactly as this check does, nesting at most maxDepth elements:
// valid UTF-8 without a document type; start tags made of an ASCII name and name="value" pairs, no
// name twice; character references only in their plain forms; comments and CDATA; processing
// instructions only before the root element. Anything else, though the parser might cope, is
// refused. Reads up to the first zero byte at most, and stops where the root element ends, as the
// parser does.
bool isSafeToParse (std::string_view xml, int maxDepth, Ending);

// False for number text the framework's number reader must not see: it gathers exponent digits in
// an int without an overflow check. No number we write has more than three.
bool isSafeNumberText (std::string_view text);
} // namespace XmlGuard
