#include "host/line_break.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace host {

namespace {

std::atomic<unsigned> dataGeneration{0};

// ICU break iterators are costly to make and not shareable between threads: one per thread and
// kind (and locale for line breaks), reused for every text until the break data change (an
// iterator keeps the dictionaries it found, or did not find, when it first met a script).
icu::BreakIterator* iterator(bool line, std::string_view locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::BreakIterator>> cache;
  thread_local unsigned generation = 0;
  if (const unsigned g = dataGeneration.load(std::memory_order_acquire); g != generation) {
    cache.clear();
    generation = g;
  }
  std::string key = (line ? "l:" : "c:") + std::string(locale);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc =
      locale.empty() ? icu::Locale::getRoot() : icu::Locale(std::string(locale).c_str());
  std::unique_ptr<icu::BreakIterator> bi(
      line ? icu::BreakIterator::createLineInstance(loc, status)
           : icu::BreakIterator::createCharacterInstance(loc, status));
  if (U_FAILURE(status)) bi.reset();
  return cache.emplace(std::move(key), std::move(bi)).first->second.get();
}

// Runs `visit(offset, ruleStatus)` over the boundaries after the start of `utf8`.
template <typename Visit>
bool walk(icu::BreakIterator* bi, std::string_view utf8, Visit visit) {
  if (!bi) return false;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;
  bi->setText(ut, status);
  if (U_FAILURE(status)) {
    utext_close(ut);
    return false;
  }
  for (int32_t b = bi->next(); b != icu::BreakIterator::DONE; b = bi->next())
    visit(static_cast<std::size_t>(b), bi->getRuleStatus());
  // Leave nothing pointing at the caller's text.
  bi->setText(icu::UnicodeString());
  utext_close(ut);
  return true;
}

// A Thai consonant silenced by the thanthakhat (U+0E4C), with any vowel or tone mark between,
// starts at `offset`. Such a consonant always closes the syllable before it, but the dictionary
// splits it off words it does not know (loan words such as "พัตต์", "putt").
bool silencedThaiConsonant(std::string_view utf8, std::size_t offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  int32_t i = static_cast<int32_t>(offset);
  UChar32 c = 0;
  U8_NEXT(p, i, n, c);
  if (c < 0x0E01 || c > 0x0E2E) return false;
  while (i < n) {
    U8_NEXT(p, i, n, c);
    if (c == 0x0E4C) return true;
    const bool mark = c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
    if (!mark) return false;
  }
  return false;
}

}  // namespace

void lineBreakDataChanged() {
  dataGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<BreakOpportunity> lineBreaks(std::string_view utf8, std::string_view locale) {
  std::vector<BreakOpportunity> out;
  if (utf8.empty()) return out;
  const bool ok = walk(iterator(true, locale), utf8, [&](std::size_t b, int32_t rule) {
    const bool hard = rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT;
    if (!hard && silencedThaiConsonant(utf8, b)) return;
    out.push_back({b, hard});
  });
  if (!ok) {
    // Without ICU data, break after spaces only.
    out.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i)
      if (utf8[i] == ' ' || utf8[i] == '\n') out.push_back({i + 1, utf8[i] == '\n'});
    if (out.empty() || out.back().offset != utf8.size()) out.push_back({utf8.size(), false});
  }
  return out;
}

std::vector<std::size_t> characterBreaks(std::string_view utf8) {
  std::vector<std::size_t> out;
  if (utf8.empty()) return out;
  if (!walk(iterator(false, {}), utf8, [&](std::size_t b, int32_t) { out.push_back(b); })) {
    out.clear();
    for (std::size_t i = 1; i <= utf8.size(); ++i)
      if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
        out.push_back(i);
  }
  return out;
}

bool mayNotStartLine(std::string_view utf8, std::size_t offset) {
  if (offset >= utf8.size()) return false;
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(offset);
  U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, static_cast<int32_t>(utf8.size()), c);
  if (c < 0) return false;
  switch (u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) {
    case U_LB_CLOSE_PUNCTUATION:
    case U_LB_CLOSE_PARENTHESIS:
    case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC:
    case U_LB_NONSTARTER:
    case U_LB_CONDITIONAL_JAPANESE_STARTER:
      return true;
    default:
      return false;
  }
}

}  // namespace host

#ifdef __EMSCRIPTEN__
// For the browser tests: the break opportunities of `utf8` as "OFFSET[!],..." ("!" mandatory),
// as `skyputt-tool loc breaks` prints them on the desktop. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* skyputt_line_breaks(const char* utf8) {
  static std::string out;
  out.clear();
  for (const host::BreakOpportunity& b : host::lineBreaks(utf8)) {
    if (!out.empty()) out += ',';
    out += std::to_string(b.offset) + (b.mandatory ? "!" : "");
  }
  return out.c_str();
}
#endif
