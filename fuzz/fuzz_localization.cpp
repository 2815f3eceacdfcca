// The localization spreadsheet (XML workbook).
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/engine.h"
#include "ui/xml_localization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static host::Engine engine;
  static skyputt::XmlLocalization* table =
      host::GameObject::create("XmlLocalization")->addComponent<skyputt::XmlLocalization>();
  // The engine and component are kept between inputs, so each input starts from an empty table;
  // otherwise entries loaded by an earlier one could answer the lookups below.
  table->_dicTable = std::make_shared<const skyputt::XmlLocalization::Table>();
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  if (table->parseText(xml, "fuzz")) {
    for (int id : {0, 1, 2, 100}) (void)skyputt::XmlLocalization::GetValue(id);
  }
  return 0;
}
