/*
 * Wraps libxml2 so that callers handle only strings, vectors and light node handles. A successful
 * parse yields a document that owns the whole tree; root, select and children hand out XmlNode
 * values that merely point into it, so a node must not be used after its document is destroyed.
 * Text is copied into std::string before libxml2's own buffer is freed. Failures come back as
 * empty results, with a reason where the caller passed an error string.
 */
#include "course/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <charconv>
#include <climits>

namespace skyputt {

namespace {

const xmlChar* X(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
// A null pointer becomes an empty string, so absent names and contents need no check at the call.
std::string S(const xmlChar* s) {
  return s ? reinterpret_cast<const char*>(s) : "";
}

// libxml2 prints parse errors to stderr by default; the reader reports them to its caller.
void quietErrors(void*, const char*, ...) {}

// libxml2 ends its messages with a newline, which is trimmed so the text fits into a log line. The
// line number is put in front only when it is known.
std::string lastErrorText(const char* fallback) {
  const xmlError* e = xmlGetLastError();
  if (!e || !e->message) return fallback;
  std::string m = e->message;
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  if (e->line > 0) m = "line " + std::to_string(e->line) + ": " + m;
  return m;
}

}  // namespace

std::string XmlNode::name() const {
  return node_ ? S(node_->name) : "";
}

std::string XmlNode::namespaceUri() const {
  return node_ && node_->ns ? S(node_->ns->href) : "";
}

std::string XmlNode::text() const {
  if (!node_) return "";
  xmlChar* content = xmlNodeGetContent(node_);
  std::string out = S(content);
  xmlFree(content);
  return out;
}

std::optional<std::string> XmlNode::attribute(std::string_view name,
                                              std::string_view namespaceUri) const {
  // XPath can also match text or attribute nodes; these carry no attributes and give nothing.
  if (!node_ || node_->type != XML_ELEMENT_NODE) return std::nullopt;
  const std::string n(name), ns(namespaceUri);
  xmlChar* v = ns.empty() ? xmlGetNoNsProp(node_, X(n)) : xmlGetNsProp(node_, X(n), X(ns));
  // Null means the attribute is absent; one that is present but empty gives an empty string
  // instead.
  if (!v) return std::nullopt;
  std::string out = S(v);
  xmlFree(v);
  return out;
}

std::vector<XmlNode> XmlNode::children() const {
  std::vector<XmlNode> out;
  if (!node_) return out;
  for (xmlNode* c = node_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.emplace_back(c);
  return out;
}

std::unique_ptr<XmlDocument> XmlDocument::parse(std::string_view text, std::string* error) {
  xmlSetGenericErrorFunc(nullptr, quietErrors);
  xmlResetLastError();
  // xmlReadMemory takes its length as an int, so a longer text would be cut or turned negative by
  // the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    if (error) *error = "text too large";
    return nullptr;
  }
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDoc* doc =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "memory.xml", nullptr, options);
  if (!doc) {
    if (error) *error = lastErrorText("not well-formed XML");
    return nullptr;
  }
  // Tested here so that root() of a document handed to a caller is not empty.
  if (!xmlDocGetRootElement(doc)) {
    xmlFreeDoc(doc);
    if (error) *error = "no root element";
    return nullptr;
  }
  if (error) error->clear();
  return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

XmlDocument::~XmlDocument() {
  xmlFreeDoc(doc_);
}

XmlNode XmlDocument::root() const {
  return XmlNode(xmlDocGetRootElement(doc_));
}

std::vector<XmlNode> XmlDocument::select(std::string_view xpath, XmlNode context,
                                         const Namespaces& namespaces, std::string* error) const {
  std::vector<XmlNode> out;
  xmlXPathContext* ctx = xmlXPathNewContext(doc_);
  if (!ctx) {
    if (error) *error = "out of memory";
    return out;
  }
  // With the document node as context, a relative path such as "a/b" starts at the root element
  // "a".
  ctx->node = context ? context.raw() : reinterpret_cast<xmlNode*>(doc_);
  // Prefixes must be registered before the evaluation, which fails on an unknown one.
  for (const auto& [prefix, uri] : namespaces) xmlXPathRegisterNs(ctx, X(prefix), X(uri));
  xmlResetLastError();
  const std::string path(xpath);
  xmlXPathObject* result = xmlXPathEvalExpression(X(path), ctx);
  if (!result) {
    if (error) *error = lastErrorText("invalid XPath");
  } else {
    // A path that yields a number, string or boolean gives an empty list without an error, and so
    // does one that matches nothing.
    if (result->type == XPATH_NODESET && result->nodesetval)
      for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        out.emplace_back(result->nodesetval->nodeTab[i]);
    if (error) error->clear();
    // Frees the result and its node list; the nodes themselves belong to the document and stay
    // valid.
    xmlXPathFreeObject(result);
  }
  xmlXPathFreeContext(ctx);
  return out;
}

XmlNode XmlDocument::selectFirst(std::string_view xpath, XmlNode context,
                                 const Namespaces& namespaces) const {
  auto nodes = select(xpath, context, namespaces);
  return nodes.empty() ? XmlNode() : nodes.front();
}

std::optional<int> parseXmlInteger(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars accepts a minus but no plus, so the plus is removed by hand: "+7" gives 7. The test
  // for a following minus refuses "+-7", which would otherwise be read as -7.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters, as in "12a" or "1 2"; a value beyond int sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace skyputt
