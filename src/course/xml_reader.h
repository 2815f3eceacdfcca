// A small XML reader over libxml2: parse a text, select nodes by XPath with namespace prefixes,
// read element text and attributes. The network, external entities and DTD loading are off,
// and entities are not expanded, so a document cannot reach outside its own text.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace skyputt {

class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(_xmlNode* node) : node_(node) {}
  explicit operator bool() const { return node_ != nullptr; }
  _xmlNode* raw() const { return node_; }

  // Local name without prefix.
  std::string name() const;
  // Namespace URI of the element, empty when it has none.
  std::string namespaceUri() const;
  // The whole text content (all descendant text, concatenated).
  std::string text() const;
  // Attribute by local name, in `namespaceUri` (empty: an attribute without namespace).
  std::optional<std::string> attribute(std::string_view name,
                                       std::string_view namespaceUri = {}) const;
  // Element children in document order.
  std::vector<XmlNode> children() const;

 private:
  _xmlNode* node_ = nullptr;
};

class XmlDocument {
 public:
  using Namespaces = std::map<std::string, std::string>;  // prefix -> URI

  // Parses `text`; nothing (and the reason in `error`) when it is not well-formed XML.
  static std::unique_ptr<XmlDocument> parse(std::string_view text, std::string* error = nullptr);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  XmlNode root() const;

  // Nodes matched by `xpath`, in document order, evaluated relative to `context` (the document
  // itself when empty). Prefixes used in the path must be given in `namespaces`. An invalid
  // path gives nothing and its reason in `error`.
  std::vector<XmlNode> select(std::string_view xpath, XmlNode context = {},
                              const Namespaces& namespaces = {},
                              std::string* error = nullptr) const;
  // The first node matched, or an empty node.
  XmlNode selectFirst(std::string_view xpath, XmlNode context = {},
                      const Namespaces& namespaces = {}) const;

 private:
  explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
  _xmlDoc* doc_;
};

// A decimal integer from an element's whole text: optional blanks around it and an optional
// sign; nothing when it is anything else or beyond the 32-bit range.
std::optional<int> parseXmlInteger(std::string_view text);

}  // namespace skyputt
