// Where a line of text may break, by the Unicode line-breaking rules as ICU implements them:
// spaces and hyphens in alphabetic scripts, dictionaries for the scripts written without spaces
// between words (Thai, Lao, Khmer, Burmese), ideographs and kana one by one with the closing
// marks and small kana that may not start a line held back. Used by every text layout so that
// all of them wrap alike.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace host {

struct BreakOpportunity {
  std::size_t offset = 0;  // byte offset in the UTF-8 text where the next line would start
  bool mandatory = false;  // after a line feed or another hard break
};

// Break opportunities of `utf8` in increasing order, the end of the text last (offset 0 never
// appears). `locale` picks locale-tuned rules ("ja" strict kana rules, say); empty is the root.
std::vector<BreakOpportunity> lineBreaks(std::string_view utf8, std::string_view locale = {});

// Ends of the user-perceived characters (grapheme clusters) of `utf8`, the end of the text last:
// the places an over-long word may be cut without splitting a character from its marks.
std::vector<std::size_t> characterBreaks(std::string_view utf8);

// True when the character starting at `offset` may not begin a line (closing punctuation,
// full stops, small kana, iteration marks): its line-break class is CL, CP, EX, IS, NS or CJ.
bool mayNotStartLine(std::string_view utf8, std::size_t offset);

// New break data (a dictionary fetched after start-up) are in ICU's data folder: every thread
// makes its break iterators afresh on its next text, so they find them.
void lineBreakDataChanged();

}  // namespace host
