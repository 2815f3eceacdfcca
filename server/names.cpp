#include "names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdio>

namespace skyputt::server {

namespace {

bool bidiControl(UChar32 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Invisible format characters other than the joiners and tags that emoji sequences need.
bool hiddenFormat(UChar32 c) {
  if (u_charType(c) != U_FORMAT_CHAR) return false;
  return !(c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F));
}

std::string describe(UChar32 c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", unsigned(c));
  return hex;
}

}  // namespace

std::string normaliseDisplayName(const std::string& name, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return "display names cannot be checked on this server";
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  icu::UnicodeString normal = nfc->normalize(text, status);
  if (U_FAILURE(status)) return "display name is not valid Unicode";
  bool visible = false;
  for (int32_t i = 0; i < normal.length();) {
    UChar32 c = normal.char32At(i);
    i += U16_LENGTH(c);
    if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85)
      return "display name must not contain a line break";
    if (c == '\t') return "display name must not contain a tab";
    if (u_charType(c) == U_CONTROL_CHAR)
      return "display name must not contain control characters (" + describe(c) + ")";
    if (bidiControl(c))
      return "display name must not contain bidirectional control characters (" + describe(c) + ")";
    if (hiddenFormat(c))
      return "display name must not contain invisible characters (" + describe(c) + ")";
    if (u_charType(c) == U_UNASSIGNED || u_charType(c) == U_PRIVATE_USE_CHAR ||
        u_charType(c) == U_SURROGATE)
      return "display name must not contain unassigned or private-use characters (" + describe(c) +
             ")";
    if (!u_isUWhiteSpace(c)) visible = true;
  }
  if (name.empty()) return "display name must not be empty";
  if (!visible) return "display name must not be only spaces";
  std::string utf8;
  normal.toUTF8String(utf8);
  if (utf8.size() > kMaxDisplayNameBytes)
    return "display name must be at most " + std::to_string(kMaxDisplayNameBytes) +
           " bytes of UTF-8 (this one is " + std::to_string(utf8.size()) + ")";
  out = std::move(utf8);
  return {};
}

}  // namespace skyputt::server
