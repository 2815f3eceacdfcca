// The text table: every text the code writes into the interface, by row ID, in every language.
// Read once from an XML Spreadsheet 2003 resource when the component is created.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/object.h"

namespace skyputt {

// Empty base of the components that read XML resources.
class XmlReader : public host::Component {};

class XmlLocalization : public XmlReader {
 public:
  // Column names of the sheet, in this order.
  enum class Language { ko, en, ja, zhs, zht, de, it, es, fr, id, pt, vi, tr, th, ru, hi };

  // The one table, or none before it was created.
  // The text table of the engine current on the calling thread.
  static XmlLocalization* Instance();
  // Text of row nID in the current language; empty with no table, an unknown ID, or a row that
  // ends before the language's column.
  static std::string GetValue(int nID);
  // Selects the column for a language code: one of the names above, "" for en, anything else en.
  static Language languageForCode(std::string_view code);
  static const char* languageName(Language l);

  Language m_GameLanguage = Language::en;
  // Resource path of the spreadsheet.
  std::string m_TextAsset = "Localization/Text";
  // Rows by ID, each by column name; shared with every other table read from the same text.
  using Table = std::map<int, std::map<std::string, std::string>>;
  std::shared_ptr<const Table> _dicTable = std::make_shared<const Table>();

  // Fills _dicTable from m_TextAsset's text; false (with a log line) when it is not a sheet.
  bool ParseTextAsset();
  // Parses spreadsheet text; `source` names it in error messages.
  bool parseText(std::string_view xml, const std::string& source);

 protected:
  bool preAwake() override;
  void awake() override;
  void onApplicationQuit() override;
  void postDestroy() override;

 private:
};

}  // namespace skyputt
