// `skyputt-tool loc`: the text table. `get` prints one text; `check` finds rows that lack a
// language, have an empty cell, or hold a character none of the game's fonts can draw; `breaks`
// prints where every text of a language may break across lines.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "host/app.h"
#include "host/engine.h"
#include "host/files.h"
#include "host/line_break.h"
#include "host/log.h"
#include "host/render/text.h"
#include "tools/skyputt-tool/commands.h"
#include "ui/xml_localization.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;
using Language = XmlLocalization::Language;
// Each loop casts 0 to 15 to Language and asks for its name, so this count has to match the
// enumerators that have a name.
constexpr int kLanguages = 16;

// One instance serves the three subcommands, which is fine because a run picks exactly one of
// them. An empty file means the default table, and id is read by `get` alone.
struct Options {
  std::string file;
  std::string lang;
  int id = 0;
};

// Reads the table through the game's own reader; null (with a message) when it cannot.
struct Table {
  // Built together with the Table, so an engine exists before readTable creates the game object.
  // Callers keep the Table alive for as long as they read rows.
  host::Engine engine;
  XmlLocalization* loc = nullptr;
};
// The command name only goes into the error messages. All three callers turn a null result into
// exit code 1, with nothing more to print.
std::unique_ptr<Table> readTable(const std::string& command, const std::string& option) {
  const fs::path file =
      option.empty() ? host::findResources("") / "Localization" / "Text.xml" : fs::path(option);
  std::string err;
  auto text = host::readWholeFile(file, &err);
  if (!text) {
    std::fprintf(stderr, "skyputt-tool loc %s: %s: %s\n", command.c_str(), file.c_str(),
                 err.c_str());
    return nullptr;
  }
  // Lowered before the engine is built, so that lesser log messages do not mix with the command's
  // own output.
  host::log::setLevel(host::LogLevel::Error);
  auto t = std::make_unique<Table>();
  t->loc = host::GameObject::create("Localization")->addComponent<XmlLocalization>();
  // On failure the early return destroys the Table and the engine in it.
  if (!t->loc->parseText(*text, file.string())) {
    std::fprintf(stderr, "skyputt-tool loc %s: %s: not a text table\n", command.c_str(),
                 file.c_str());
    return nullptr;
  }
  return t;
}

// Returns 2 for an unknown language and 1 for a table, row or cell that is not there. The language
// is tested before the lookup, so a mistyped code is reported as such and not as a missing text.
int runGet(const Options& o) {
  auto t = readTable("get", o.file);
  if (!t) return 1;
  bool known = false;
  for (int i = 0; i < kLanguages; ++i)
    known = known || o.lang == XmlLocalization::languageName(static_cast<Language>(i));
  if (!known) {
    std::fprintf(stderr, "skyputt-tool loc get: unknown language \"%s\"\n", o.lang.c_str());
    return 2;
  }
  // Lookups use find, so asking for an absent row or language adds nothing to the table.
  auto row = t->loc->_dicTable->find(o.id);
  if (row == t->loc->_dicTable->end()) {
    std::fprintf(stderr, "skyputt-tool loc get: no row %d\n", o.id);
    return 1;
  }
  auto cell = row->second.find(o.lang);
  if (cell == row->second.end()) {
    std::fprintf(stderr, "skyputt-tool loc get: row %d has no %s text\n", o.id, o.lang.c_str());
    return 1;
  }
  std::printf("%s\n", cell->second.c_str());
  return 0;
}

// The game's reader gives an empty or data-less cell the text "0", which is what it would show.
bool blank(const std::string& s) {
  // find_first_not_of also gives npos for an empty string, so "" and " \n" are both blank. A text
  // of exactly "0" is blank too, but "10" is not.
  return s == "0" || s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Goes through the whole table and reports every fault on standard output, then puts the total on
// standard error. A cell gives at most one line: missing, empty, or the list of characters that
// cannot be drawn.
int runCheck(const Options& o) {
  auto t = readTable("check", o.file);
  if (!t) return 1;
  host::FontSet fonts;
  // Without a font hasGlyph would have nothing to answer from, so the check stops here instead of
  // blaming the texts.
  if (!fonts.loadSystemFonts()) {
    std::fprintf(stderr,
                 "skyputt-tool loc check: no text font found, so glyphs cannot be checked\n");
    return 1;
  }
  int faults = 0;
  auto fault = [&](int id, const char* lang, const std::string& what) {
    std::printf("row %d (%s): %s\n", id, lang, what.c_str());
    ++faults;
  };
  for (const auto& [id, row] : *t->loc->_dicTable) {
    // Walks the expected languages and not the cells of the row, because a cell that is absent can
    // only be noticed this way.
    for (int i = 0; i < kLanguages; ++i) {
      const char* lang = XmlLocalization::languageName(static_cast<Language>(i));
      auto cell = row.find(lang);
      if (cell == row.end()) {
        fault(id, lang, "missing");
        continue;
      }
      if (blank(cell->second)) {
        fault(id, lang, "empty");
        continue;
      }
      std::string missing;
      for (char32_t c : host::decodeUtf8(cell->second)) {
        // Line breaks and tabs steer the layout and need no glyph.
        if (c == U'\n' || c == U'\r' || c == U'\t' || fonts.hasGlyph(c)) continue;
        // "U+" with at most eight hex digits and the closing null takes 11 bytes. Short codes are
        // padded to four digits: U+00E9, but U+1F600.
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
        if (missing.find(buf) == std::string::npos)
          missing += std::string(missing.empty() ? "" : " ") + buf;
      }
      // Reported once per cell after all its characters are read, as in "no font draws U+00E9
      // U+1F600".
      if (!missing.empty()) fault(id, lang, "no font draws " + missing);
    }
  }
  if (faults) {
    std::fprintf(stderr, "skyputt-tool loc check: %d fault%s in %zu rows\n", faults,
                 faults == 1 ? "" : "s", t->loc->_dicTable->size());
    return 1;
  }
  // Reached only with no fault at all, which is what makes the claim in this line true.
  std::printf("loc check: %zu rows, %d languages each, every character drawable\n",
              t->loc->_dicTable->size(), kLanguages);
  return 0;
}

// The break opportunities of a text as "OFFSET[!],..." ("!" a mandatory break): the form the
// browser build's skyputt_line_breaks hook prints, so the two can be compared.
std::string breakList(const std::string& text) {
  std::string out;
  // Offsets 4 and 9, the second one mandatory, come out as "4,9!". A text without opportunities
  // gives an empty string.
  for (const host::BreakOpportunity& b : host::lineBreaks(text)) {
    if (!out.empty()) out += ',';
    out += std::to_string(b.offset) + (b.mandatory ? "!" : "");
  }
  return out;
}

int runBreaks(const Options& o) {
  auto t = readTable("breaks", o.file);
  if (!t) return 1;
  // Stays -1 when no name matches, since 0 is a valid language.
  int lang = -1;
  for (int i = 0; i < kLanguages; ++i)
    if (o.lang == XmlLocalization::languageName(static_cast<Language>(i))) lang = i;
  if (lang < 0) {
    std::fprintf(stderr, "skyputt-tool loc breaks: unknown language '%s'\n", o.lang.c_str());
    return 1;
  }
  const std::string name = XmlLocalization::languageName(static_cast<Language>(lang));
  for (const auto& [id, row] : *t->loc->_dicTable) {
    auto cell = row.find(name);
    // A row without this language is left out silently; `check` is the command that reports it.
    if (cell == row.end()) continue;
    // The ID and the tab are printed even when the list is empty, so each row that has the
    // language keeps its line.
    std::printf("%d\t%s\n", id, breakList(cell->second).c_str());
  }
  return 0;
}

// The initialiser runs during static initialisation and only stores the lambda; main calls it
// later with the real app. The bool exists just to have something to initialise.
const bool registered = registerCommand([](CLI::App& app) {
  auto* loc = app.add_subcommand("loc", "Read and check the text table");
  loc->require_subcommand(1);
  // The callbacks run during parsing, after this lambda has returned. Each holds a copy of the
  // shared pointer, which keeps the options alive until then.
  auto o = std::make_shared<Options>();

  auto* get = loc->add_subcommand("get", "Print one text of the table");
  get->add_option("--file", o->file, "The table (default: the game's Localization/Text.xml)");
  get->add_option("--lang", o->lang, "Language code (ko, en, ja, zhs, ..., hi)")->required();
  get->add_option("id", o->id, "Row ID")->required();
  // CLI11 ignores what a callback returns, so a failure has to leave through std::exit. On success
  // control goes back to main, which returns 0.
  get->callback([o] {
    if (int rc = runGet(*o)) std::exit(rc);
  });

  auto* check = loc->add_subcommand(
      "check", "Every row has all 16 languages, no empty cell and no character the fonts lack");
  check->add_option("--file", o->file, "The table (default: the game's Localization/Text.xml)");
  // runCheck has returned by the time exit is called, so its table and engine are already
  // destroyed.
  check->callback([o] {
    if (int rc = runCheck(*o)) std::exit(rc);
  });

  auto* breaks = loc->add_subcommand(
      "breaks",
      "Print each row's line-break opportunities in one language (ID, then OFFSET[!],...)");
  breaks->add_option("--file", o->file, "The table (default: the game's Localization/Text.xml)");
  breaks->add_option("--lang", o->lang, "Language code (ko, en, ja, zhs, ..., hi)")->required();
  breaks->callback([o] {
    if (int rc = runBreaks(*o)) std::exit(rc);
  });
});

}  // namespace

}  // namespace skyputt::tool
