/*
 * Turns spreadsheet XML into a map from row ID to texts by column name, and answers lookups from
 * it in the selected language. The component first claims its engine's slot, then parses its
 * resource on awake; static lookups go through that slot, which is given up on quit or
 * destruction. Parsed tables are immutable and shared, and the last good one is kept for the whole
 * process, so reading identical text again costs only a comparison.
 */
#include "ui/xml_localization.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <vector>

#include "host/engine.h"
#include "host/log.h"

namespace skyputt {

namespace {

constexpr const char* kSpreadsheetNs = "urn:schemas-microsoft-com:office:spreadsheet";
// The order must match the Language enum, since indexes are cast to it and back. The names are
// also the column keys used by GetValue, so they must equal the sheet's header texts.
constexpr const char* kLanguageNames[] = {"ko", "en", "ja", "zhs", "zht", "de", "it", "es",
                                          "fr", "id", "pt", "vi",  "tr",  "th", "ru", "hi"};

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct ObjFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// Matches by namespace address, not by prefix, so a sheet that declares the namespace as its
// default works as well as one that writes "ss:".
bool isSs(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         xmlStrEqual(n->ns->href, BAD_CAST kSpreadsheetNs) && xmlStrEqual(n->name, BAD_CAST name);
}

// Direct children only, in document order; the whitespace text nodes between elements are dropped
// by isSs.
std::vector<xmlNode*> ssChildren(xmlNode* parent, const char* name) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (isSs(c, name)) out.push_back(c);
  return out;
}

// libxml returns a newly allocated copy that must be released with xmlFree. It joins the text of
// nested elements, so formatted text inside a cell is kept without its markup.
std::string content(xmlNode* n) {
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return s;
}

// Inner text of a cell's Data element; "0" when it has none or it is empty.
std::string cellText(xmlNode* cell) {
  auto data = ssChildren(cell, "Data");
  if (data.empty()) return "0";
  std::string s = content(data.front());
  return s.empty() ? "0" : s;
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The cell's 1-based ss:Index, or 0 when absent or not a number.
long cellIndex(xmlNode* cell) {
  xmlChar* v = xmlGetNsProp(cell, BAD_CAST "Index", BAD_CAST kSpreadsheetNs);
  if (!v) return 0;
  std::string s = trim(reinterpret_cast<const char*>(v));
  xmlFree(v);
  long out = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole attribute must be a number of at least 1; "3x" counts as absent.
  return (r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 1) ? out : 0;
}

void quietErrors(void*, const char*, ...) {}

}  // namespace

// The match is exact and case-sensitive, so a code such as "zh" or "KO" ends up as en.
XmlLocalization::Language XmlLocalization::languageForCode(std::string_view code) {
  for (int i = 0; i < 16; ++i)
    if (code == kLanguageNames[i]) return static_cast<Language>(i);
  return Language::en;
}

const char* XmlLocalization::languageName(Language l) {
  const int i = static_cast<int>(l);
  return (i >= 0 && i < 16) ? kLanguageNames[i] : "en";
}

using Recorded = host::EngineSlot<XmlLocalization>;

XmlLocalization* XmlLocalization::Instance() {
  return Recorded::get();
}

std::string XmlLocalization::GetValue(int nID) {
  XmlLocalization* table = Instance();
  if (!table) return {};
  auto row = table->_dicTable->find(nID);
  if (row == table->_dicTable->end()) return {};
  // The language is read at each lookup, so changing m_GameLanguage takes effect on the next call
  // without parsing again.
  auto cell = row->second.find(languageName(table->m_GameLanguage));
  return cell == row->second.end() ? std::string() : cell->second;
}

bool XmlLocalization::preAwake() {
  // The first table of an engine keeps the slot; a later one destroys itself.
  if (XmlLocalization* known = Recorded::get(engine()); known && known != this) {
    host::destroy(this);
    return false;
  }
  Recorded::set(engine(), this);
  host::dontDestroyOnLoad(&gameObject());
  return true;
}

void XmlLocalization::awake() {
  ParseTextAsset();
}

void XmlLocalization::onApplicationQuit() {
  if (Recorded::get(engine()) == this) Recorded::set(engine(), nullptr);
}

void XmlLocalization::postDestroy() {
  // The check keeps a rejected duplicate from clearing the slot of the table that is still in use.
  if (Recorded::get(engine()) == this) Recorded::set(engine(), nullptr);
}

bool XmlLocalization::ParseTextAsset() {
  auto text = engine().resources().text(m_TextAsset);
  if (!text) {
    host::log::warn("text table \"" + m_TextAsset + "\" not found: texts will be empty");
    return false;
  }
  return parseText(*text, m_TextAsset);
}

namespace {
// The sheet last read well in this process: every engine of a tool reads the same one, and a
// restarted engine reads it again.
struct ParsedSheet {
  std::string xml, source;
  std::shared_ptr<const XmlLocalization::Table> table;
  int skipped = 0;
};
// Guards only the pointer below. The sheet it points to is const once published, so readers copy
// the pointer under the lock and use the sheet after releasing it.
std::mutex g_sheetMutex;
std::shared_ptr<const ParsedSheet> g_lastSheet;

void warnSkipped(const std::string& source, int skipped) {
  if (skipped)
    host::log::warn(host::strprintf("text table %s: %d rows without a numeric ID skipped",
                                    source.c_str(), skipped));
}
}  // namespace

bool XmlLocalization::parseText(std::string_view xml, const std::string& source) {
  // Emptied first, so a failed parse leaves no texts rather than those of an earlier sheet.
  _dicTable = std::make_shared<const Table>();
  {
    std::shared_ptr<const ParsedSheet> last;
    {
      std::lock_guard lock(g_sheetMutex);
      last = g_lastSheet;
    }
    // Compares the full text, not just the name, so a changed resource is parsed afresh.
    if (last && last->xml == xml && last->source == source) {
      _dicTable = last->table;
      warnSkipped(source, last->skipped);
      return true;
    }
  }
  // Silences libxml's own printing during the parse; passing null below restores its default
  // handler. The failure is reported through the log instead.
  xmlSetGenericErrorFunc(nullptr, quietErrors);
  // No network access and no entity expansion: the sheet is plain data.
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), source.c_str(), nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlSetGenericErrorFunc(nullptr, nullptr);
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    host::log::error(host::strprintf("text table %s: not well-formed XML (line %d: %s)",
                                     source.c_str(), e ? e->line : 0,
                                     e && e->message ? trim(e->message).c_str() : "?"));
    return false;
  }
  // Declared after doc so that it is destroyed before it; the row set found below also points into
  // the document's tree.
  std::unique_ptr<xmlXPathContext, CtxFree> ctx(xmlXPathNewContext(doc.get()));
  xmlXPathRegisterNs(ctx.get(), BAD_CAST "ss", BAD_CAST kSpreadsheetNs);
  std::unique_ptr<xmlXPathObject, ObjFree> rows(
      xmlXPathEvalExpression(BAD_CAST "//ss:Worksheet/ss:Table/ss:Row", ctx.get()));
  if (!rows || !rows->nodesetval || rows->nodesetval->nodeNr == 0) {
    host::log::error("text table " + source + ": no spreadsheet rows");
    return false;
  }
  xmlNodeSet* set = rows->nodesetval;
  Table table;
  std::vector<std::string> columns;
  for (xmlNode* c : ssChildren(set->nodeTab[0], "Cell")) {
    auto data = ssChildren(c, "Data");
    columns.push_back(data.empty() ? std::string() : trim(content(data.front())));
  }
  const long n = static_cast<long>(columns.size());
  int skipped = 0;
  // The first row gave the column names and the second is passed over; texts start at the third.
  for (int r = 2; r < set->nodeNr; ++r) {
    const auto cells = ssChildren(set->nodeTab[r], "Cell");
    std::map<std::string, std::string> row;
    long c = 0;
    size_t k = 0;
    // c walks the columns and k the stored cells, which may skip columns by carrying an index.
    // With columns ID, ko, en, ja and cells "7" and "x" at index 4, ID gets "7", ko and en are
    // filled with "0", and ja gets "x".
    while (c < n) {
      if (k >= cells.size()) {
        // Columns after the last stored cell get no entry at all, unlike skipped ones, so GetValue
        // returns an empty text for them.
        ++c;
        continue;
      }
      xmlNode* cell = cells[k];
      if (long index = cellIndex(cell); index > 0) {
        const long t = index - 1;
        // A cell beyond the named columns has nowhere to go, but it shows that the columns before
        // it were skipped, so they are filled with "0".
        if (t >= n) {
          for (; c < n; ++c) row[columns[c]] = "0";
          break;
        }
        for (; c < t; ++c) row[columns[c]] = "0";
        c = t;
      }
      row[columns[c]] = cellText(cell);
      ++k;
      ++c;
    }
    auto id = row.find("ID");
    int key = 0;
    // The number must span the whole text: "12a" or a leading space makes the row count as
    // skipped.
    if (id == row.end() ||
        std::from_chars(id->second.data(), id->second.data() + id->second.size(), key).ptr !=
            id->second.data() + id->second.size()) {
      ++skipped;  // a row without a numeric ID cannot be looked up
      continue;
    }
    table.emplace(key, std::move(row));  // a later row with the same ID is ignored
  }
  warnSkipped(source, skipped);
  auto parsed = std::make_shared<ParsedSheet>();
  parsed->xml = std::string(xml);
  parsed->source = source;
  _dicTable = std::make_shared<const Table>(std::move(table));
  parsed->table = _dicTable;
  // Kept with the table so that a later reuse logs the same warning as the first parse.
  parsed->skipped = skipped;
  std::lock_guard lock(g_sheetMutex);
  g_lastSheet = std::move(parsed);
  return true;
}

}  // namespace skyputt
