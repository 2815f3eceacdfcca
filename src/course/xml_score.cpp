/*
 * Turns the stage score table and the reward table from XML into vectors and answers lookups by
 * zero-based index, with a default outside the rows. createFromResources attaches the component
 * with both texts, and ParseTextAsset must have filled the vectors before the lookups can give
 * table values. The last parse of each table is kept for the whole process, so reading the same
 * text again costs a comparison and a copy. A faulty row ends its table: the rows before it are
 * kept and the error names it.
 */
#include "course/xml_score.h"

#include <memory>
#include <mutex>

#include "course/xml_reader.h"
#include "host/engine.h"
#include "host/log.h"

namespace skyputt {

namespace {

// Element names are matched in the namespace of the table's root element: none for a plain
// document, or its default namespace when the table declares one. Elements of any other
// namespace are not rows.
struct TablePaths {
  XmlDocument::Namespaces ns;
  std::string prefix;
  std::string rows(std::string_view root, std::string_view row) const {
    return prefix + std::string(root) + "/" + prefix + std::string(row);
  }
  std::string child(std::string_view name) const { return prefix + std::string(name); }
};

// In XPath 1.0 a name without prefix means no namespace, so a table with a default namespace would
// match nothing by plain names. The prefix "t" exists only in these paths: rows("Stage", "Stage")
// gives "t:Stage/t:Stage" with a namespace and "Stage/Stage" without.
TablePaths pathsFor(const XmlDocument& doc) {
  TablePaths p;
  const std::string uri = doc.root().namespaceUri();
  if (!uri.empty()) {
    p.ns["t"] = uri;
    p.prefix = "t:";
  }
  return p;
}

// Uses the first child of that name. Row numbers in the errors count from 0, like the index of the
// lookups, and a bad text is quoted up to 40 bytes.
std::optional<int> childInteger(const XmlDocument& doc, const TablePaths& paths, XmlNode row,
                                std::string_view name, std::string& error, int rowIndex) {
  XmlNode child = doc.selectFirst(paths.child(name), row, paths.ns);
  if (!child) {
    error = host::strprintf("row %d: no \"%.*s\" element", rowIndex, static_cast<int>(name.size()),
                            name.data());
    return std::nullopt;
  }
  const std::string text = child.text();
  auto v = parseXmlInteger(text);
  if (!v) {
    error = host::strprintf("row %d: \"%.*s\" is not an integer: \"%.40s\"", rowIndex,
                            static_cast<int>(name.size()), name.data(), text.c_str());
    return std::nullopt;
  }
  return v;
}

// The last text a table parser read in this process, and what it gave: every engine of a tool
// reads the same tables, and a restarted engine reads them again.
template <class Row>
struct LastParse {
  // Guards only the pointer below; what it points to is const and can be read without the lock.
  std::mutex mutex;
  // The source text, then its rows and error. Holding one entry, it is replaced whenever another
  // text is parsed.
  std::shared_ptr<const std::pair<std::string, std::pair<std::vector<Row>, std::string>>> last;

  std::vector<Row> get(std::string_view xml, std::string* error,
                       std::vector<Row> (*parse)(std::string_view, std::string&)) {
    std::shared_ptr<const std::pair<std::string, std::pair<std::vector<Row>, std::string>>> seen;
    {
      std::lock_guard lock(mutex);
      seen = last;
    }
    // Parsing runs outside the lock, so two threads may parse the same new text at once; both get
    // equal results and the later one stays stored.
    if (!seen || seen->first != xml) {
      std::string err;
      std::vector<Row> rows = parse(xml, err);
      seen =
          std::make_shared<const std::pair<std::string, std::pair<std::vector<Row>, std::string>>>(
              std::string(xml), std::make_pair(std::move(rows), std::move(err)));
      std::lock_guard lock(mutex);
      last = seen;
    }
    // The error is stored with the rows, so a faulty table reports its fault again when it is
    // answered from memory.
    if (error) *error = seen->second.second;
    return seen->second.first;
  }
};

std::vector<PuttingScore> readStageTable(std::string_view xml, std::string& err);
std::vector<int> readRewardTable(std::string_view xml, std::string& err);

}  // namespace

std::vector<PuttingScore> parseStageTable(std::string_view xml, std::string* error) {
  // Each table has its own memo, so reading one does not push out the other.
  static LastParse<PuttingScore> memo;
  return memo.get(xml, error, readStageTable);
}

std::vector<int> parseRewardTable(std::string_view xml, std::string* error) {
  static LastParse<int> memo;
  return memo.get(xml, error, readRewardTable);
}

namespace {

std::vector<PuttingScore> readStageTable(std::string_view xml, std::string& err) {
  std::vector<PuttingScore> out;
  auto doc = XmlDocument::parse(xml, &err);
  if (doc) {
    const TablePaths paths = pathsFor(*doc);
    int i = 0;
    // The root and its rows share one name: the first step of the path is the root, the second its
    // rows.
    for (XmlNode row : doc->select(paths.rows("Stage", "Stage"), {}, paths.ns)) {
      auto a = childInteger(*doc, paths, row, "Score1", err, i);
      // Each read waits for the one before, so err keeps the first fault. If Score2 is missing, b
      // and c stay empty and the loop ends; skipping the row instead would shift later rows to
      // wrong indexes.
      auto b = a ? childInteger(*doc, paths, row, "Score2", err, i) : std::nullopt;
      auto c = b ? childInteger(*doc, paths, row, "Score3", err, i) : std::nullopt;
      if (!c) break;
      out.emplace_back(*a, *b, *c);
      ++i;
    }
  }
  return out;
}

std::vector<int> readRewardTable(std::string_view xml, std::string& err) {
  std::vector<int> out;
  auto doc = XmlDocument::parse(xml, &err);
  if (doc) {
    const TablePaths paths = pathsFor(*doc);
    int i = 0;
    for (XmlNode row : doc->select(paths.rows("Reward", "Reward"), {}, paths.ns)) {
      // The value sits in a child that has the same name as its row and the root.
      auto v = childInteger(*doc, paths, row, "Reward", err, i);
      if (!v) break;
      out.push_back(*v);
      ++i;
    }
  }
  return out;
}

}  // namespace

void XmlScore::ParseTextAsset() {
  // Without a stage text the reward table is not read either.
  if (!m_StageTextAsset) return;
  std::string err;
  for (const PuttingScore& s : parseStageTable(*m_StageTextAsset, &err)) _arrScore.push_back(s);
  if (!err.empty()) host::log::warn("stage score table: " + err);
  if (!m_RewardTextAsset) return;
  // err can be reused because the parser overwrites it, with an empty string on success.
  for (int r : parseRewardTable(*m_RewardTextAsset, &err)) _arrReward.push_back(r);
  if (!err.empty()) host::log::warn("reward table: " + err);
}

XmlScore* XmlScore::createFromResources() {
  // An existing instance is returned as it is, without reading the resources again.
  if (XmlScore* existing = InstanceIfExists()) return existing;
  host::Engine& e = host::Engine::current();
  auto* o = host::GameObject::create("XmlScore");
  return o->addComponent<XmlScore>(e.resources().text(kStageTableResource),
                                   e.resources().text(kRewardTableResource));
}

namespace {
template <class T>
bool inRange(const std::vector<T>& v, int idx) {
  return idx >= 0 && static_cast<std::size_t>(idx) < v.size();
}
}  // namespace

// With three rows, index 3 or -1 gives 100 here, while the other lookups fall back to 0.
int XmlScore::leftShotCount(int idx) const {
  return inRange(_arrScore, idx) ? _arrScore[static_cast<std::size_t>(idx)].leftShotCount : 100;
}
int XmlScore::perfectShotCount(int idx) const {
  return inRange(_arrScore, idx) ? _arrScore[static_cast<std::size_t>(idx)].perfectShotCount : 0;
}
int XmlScore::niceShotCount(int idx) const {
  return inRange(_arrScore, idx) ? _arrScore[static_cast<std::size_t>(idx)].niceShotCount : 0;
}
int XmlScore::reward(int idx) const {
  return inRange(_arrReward, idx) ? _arrReward[static_cast<std::size_t>(idx)] : 0;
}

}  // namespace skyputt
