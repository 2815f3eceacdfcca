/*
 * Turns the plugin's one-line setting into a checked set of cached pictures and decides whether
 * the more-games page is offered. NativeMoreSet() feeds connect_cdn(), which resets the state and
 * starts fetchCatalogue(); setMoreJson() then fills the page slots and the icon list and queues
 * what the cache lacks. A successful download marks its entries cached and calls maybeValidate(),
 * which runs package_install_check() once both counts are full. That sets m_bDownloadDone, which
 * isMoreViewOk() and getIconlist() test. Sequences compare their own generation number with
 * generation_, so a new connect_cdn() call makes older ones end without touching the state.
 */
#include "services/more_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"
#include "host/random.h"
#include "host/render/picture.h"
#include "services/http.h"

namespace skyputt {

namespace fs = std::filesystem;

namespace {

// Keeps empty fields: "a||b" gives "a", "" and "b", and an empty text gives one empty field, so
// callers that must not match "" test for it themselves.
std::vector<std::string> splitAll(const std::string& t, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t at = t.find(sep, from);
    if (at == std::string::npos) {
      out.push_back(t.substr(from));
      return out;
    }
    out.push_back(t.substr(from, at - from));
    from = at + 1;
  }
}

// A text value of the catalogue; absent, non-text and "empty" all give "".
std::string textOf(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  std::string v = it->get<std::string>();
  return v == "empty" ? std::string() : v;
}

// Compares the first two letters without regard to case, so "kr" matches "KR". A text shorter than
// two letters matches nothing, which also disposes of empty list fields.
bool firstTwoEqual(const std::string& a, const std::string& b) {
  if (a.size() < 2 || b.size() < 2) return false;
  for (int k = 0; k < 2; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) !=
        std::tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

bool listHas(const std::string& list, const std::string& country) {
  for (const std::string& e : splitAll(list, '|'))
    if (firstTwoEqual(country, e)) return true;
  return false;
}

// Unsigned arithmetic wraps, so the result is the same on each platform. The value is part of the
// cache file names: changing a constant here would orphan the pictures already cached.
std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Reads four bytes, most significant first; 00 00 10 00 gives 4096. Going through uint8_t keeps a
// byte above 0x7f from being sign-extended where char is signed. The caller makes sure that at + 3
// is inside the text.
std::uint32_t be32(const std::string& b, size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) |
         (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

}  // namespace

bool isValidPicture(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // The size is tested before the file is read, so an oversized file is not loaded into memory. A
  // missing file sets `ec` and ends here too.
  if (ec || size == 0 || size > MoreManager::kMaxImageBytes) return false;
  std::optional<std::string> bytes = host::readWholeFile(file);
  if (!bytes) return false;
  // PNG dimensions are checked before decoding so a tiny file cannot ask for a huge picture.
  static const char sig[] = "\x89PNG\r\n\x1a\n";
  // After the 8-byte signature come the first chunk's length and type, 4 bytes each, so the width
  // is at 16 and the height at 20. 24 bytes is the least that holds both.
  if (bytes->size() >= 24 && bytes->compare(0, 8, sig, 8) == 0) {
    if (be32(*bytes, 16) > std::uint32_t(MoreManager::kMaxImageSide) ||
        be32(*bytes, 20) > std::uint32_t(MoreManager::kMaxImageSide))
      return false;
  }
  host::TexturePtr t = host::decodePicture(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                           bytes->size(), file.string());
  return t && t->valid() && t->width <= MoreManager::kMaxImageSide &&
         t->height <= MoreManager::kMaxImageSide;
}

void MoreManager::NativeMoreSet(const std::string& data) {
  const auto f = splitAll(data, '|');
  // Exactly seven fields are needed, so an address that itself contains "|" gives too many and the
  // setting is ignored.
  if (f.size() != 7) return;
  QORV_OS os;
  if (f[0] == "AOS_PACKAGE")
    os = QORV_OS::_aos;
  else if (f[0] == "iOS_APPID")
    os = QORV_OS::_ios;
  else
    return;
  QORV_IMGTYPE type;
  if (f[1] == "webp")
    type = QORV_IMGTYPE::_webp;
  else if (f[1] == "png")
    type = QORV_IMGTYPE::_png;
  else
    return;
  if (f[3].empty() || f[4].empty()) return;
  int screen = 0, push = 0;
  try {
    screen = std::stoi(f[5]);
    push = std::stoi(f[6]);
  } catch (const std::exception&) {
    return;
  }
  // Any non-zero screen value means _col, whereas push counts only when it is exactly 1.
  connect_cdn(os, type, f[2], f[3], f[4], screen != 0 ? QORV_SCREEN::_col : QORV_SCREEN::_row,
              push == 1);
}

void MoreManager::NativeInstallPackage(const std::string& package) {
  if (!package.empty()) m_strInstallList.push_back(package);
}

void MoreManager::connect_cdn(QORV_OS os, QORV_IMGTYPE imgType, const std::string& country,
                              const std::string& info, const std::string& url, QORV_SCREEN screen,
                              bool push) {
  // Sequences still waiting on an earlier catalogue carry the old number and leave when they next
  // wake. They do not lower pending_ or running_ on that path, which is why both can be reset to 0
  // below.
  ++generation_;
  m_nViewRate = 10;
  m_bDownloadDone = false;
  m_bFirstIconCall = true;
  m_nDownloadIconCnt = m_nDownloadEtcCnt = 0;
  m_IconinfoVector.clear();
  g_etcInfo = {};
  downloading_.clear();
  queue_.clear();
  running_ = 0;
  pending_ = 0;
  failedLogged_ = false;
  m_cOs = os;
  m_strImgFormat = imgType == QORV_IMGTYPE::_webp ? ".webp" : ".png";
  // With no country, setMoreJson() takes just the games that have no country restriction.
  m_strCountry = country == "none" ? std::string() : country;
  m_strInfo = info;
  m_strUrl = url;
  m_cScreen = screen;
  m_bPushStart = push;
  ++pending_;
  startSequence(fetchCatalogue(url, generation_));
}

void MoreManager::fail(const std::string& why) {
  // One message per connect_cdn() call: the first reason is logged and later ones are dropped.
  // setMoreJson() shares the flag for its parse message.
  if (failedLogged_) return;
  failedLogged_ = true;
  host::log::warn("more-games catalogue: " + why);
}

host::Sequence MoreManager::fetchCatalogue(std::string url, int generation) {
  HttpLimits limits;
  limits.maxBytes = kMaxCatalogueBytes;
  std::shared_ptr<HttpGet> get = HttpGet::start(url, limits);
  while (!get->done()) co_await host::nextFrame();
  // Tested before any counter is touched: after a newer connect_cdn() call, pending_ belongs to
  // that call's transfers.
  if (generation != generation_) co_return;
  --pending_;
  if (!get->result().ok) {
    host::log::info("more-games catalogue not fetched: " + get->result().error);
    co_return;
  }
  setMoreJson(get->result().body);
}

fs::path MoreManager::cacheDir() const {
  const fs::path& data = host::Engine::current().config().dataDir;
  if (data.empty()) return {};
  return data / "more";
}

fs::path MoreManager::cachePath(const std::string& address) const {
  std::string seg = address;
  // The query and fragment are cut before the last "/" is looked for, since they may contain
  // slashes. An address ending in "/pics/b.png?v=2" gives "b.png", while the hash below still
  // covers the query, so "?v=3" gets another file.
  seg = seg.substr(0, seg.find_first_of("?#"));
  const size_t slash = seg.find_last_of('/');
  if (slash != std::string::npos) seg = seg.substr(slash + 1);
  std::string safe;
  for (char c : seg) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
      safe.push_back(c);
    if (safe.size() >= 64) break;
  }
  // Sixteen hex digits and the terminating zero.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(address)));
  // The hash keeps two addresses with the same last segment apart; the name never holds a
  // separator and never starts with a dot.
  return cacheDir() / (std::string(hash) + "_" + safe);
}

void MoreManager::setMoreJson(const std::string& text) {
  // With exceptions turned off, a broken document comes back as a discarded value instead of
  // throwing.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (text.empty() || j.is_discarded() || !j.is_object()) {
    if (!failedLogged_) host::log::info("json parse failed");
    failedLogged_ = true;
    return;
  }
  // Without a folder, cachePath() would give a name relative to the working directory, so the
  // intake stops before a path is used.
  if (cacheDir().empty()) {
    fail("no data folder to cache pictures in");
    return;
  }
  std::error_code ec;
  fs::create_directories(cacheDir(), ec);
  for (const std::string& id : splitAll(textOf(j, "DENY_APPID"), '|'))
    if (!id.empty() && id == m_strInfo) return;
  try {
    // A missing rate reads as "", on which stoi throws, as it does for a number out of range.
    m_nViewRate = std::stoi(textOf(j, "RATE"));
  } catch (const std::exception&) {
    // No usable rate: the default stays.
  }
  const char* bgKey = m_cScreen == QORV_SCREEN::_col ? "BG_IMG_URL_COL" : "BG_IMG_URL_ROW";
  // The order is a contract with UIMoregames::onEnable(), which picks its pictures from
  // getIconlist() by index: 0 background, 1 installed badge, 2 icon back, 3 more, 4 start, 5
  // close.
  const char* keys[6] = {bgKey,          "GOTIT_IMG_URL", "ICONBACK_IMG_URL",
                         "MORE_IMG_URL", "START_IMG_URL", "X_IMG_URL"};
  for (int s = 0; s < 6; ++s) {
    std::string url = textOf(j, keys[s]);
    // One missing address ends the intake. m_nDownloadEtcCnt then cannot reach 6, so the page is
    // not offered.
    if (url.empty()) return;
    url += m_strImgFormat;
    etcInfo& e = g_etcInfo[s];
    e.url = url;
    e.strfile = cachePath(url).string();
    if (fs::is_regular_file(e.strfile, ec)) {
      e.nExist = QORV_EXIST::_exist;
      ++m_nDownloadEtcCnt;
    } else {
      e.nExist = QORV_EXIST::_none_exist;
      startDownload(url);
    }
  }
  const auto pk = j.find("PACKAGE");
  if (pk == j.end() || !pk->is_array()) {
    maybeValidate();
    return;
  }
  const bool aos = m_cOs == QORV_OS::_aos;
  if (pk->size() > kMaxPackages)
    fail("more than " + std::to_string(kMaxPackages) + " games; the rest ignored");
  size_t seen = 0;
  for (const auto& g : *pk) {
    // Counts entries looked at, not games accepted, so skipped entries also use up the limit.
    if (++seen > kMaxPackages) break;
    const std::string id = textOf(g, aos ? "AOS_PACKAGE" : "iOS_APPID");
    std::string img = textOf(g, "IMG_URL");
    if (id.empty() || img.empty() || id == m_strInfo) continue;
    const std::string allow = textOf(g, aos ? "AOS_ALLOW_CONTRY_CODE" : "IOS_ALLOW_CONTRY_CODE");
    const std::string deny = textOf(g, aos ? "AOS_DENY_CONTRY_CODE" : "IOS_DENY_CONTRY_CODE");
    const bool allowAll = allow.empty() || allow == "all";
    const bool noDeny = deny.empty() || deny == "all";
    bool include = false;
    // Empty and "all" both mean no restriction, in either list. An allow list that names countries
    // decides alone; the deny list is consulted when everyone is allowed. For country "KR", allow
    // "US|KR" includes the game, and an empty allow with deny "JP|KR" leaves it out.
    if (!m_strCountry.empty() || (allowAll && noDeny)) {
      if (allowAll && noDeny)
        include = true;
      else if (allowAll)
        include = !listHas(deny, m_strCountry);
      else
        include = listHas(allow, m_strCountry);
    }
    if (!include) continue;
    img += m_strImgFormat;
    IconInfo info;
    info.strPackage = id;
    info.url = img;
    const fs::path cached = cachePath(img);
    if (fs::is_regular_file(cached, ec)) {
      info.nExist = QORV_EXIST::_exist;
      info.strImgfile = cached.string();
    } else {
      info.strImgfile = img;
    }
    m_IconinfoVector.push_back(std::move(info));
  }
  for (const IconInfo& i : m_IconinfoVector) {
    if (i.nExist == QORV_EXIST::_exist)
      ++m_nDownloadIconCnt;
    else
      startDownload(i.url);
  }
  maybeValidate();
}

void MoreManager::startDownload(const std::string& address) {
  // One transfer per address, however many entries share it.
  if (std::find(downloading_.begin(), downloading_.end(), address) != downloading_.end()) return;
  // The address stays listed after its transfer ends, so a failed one is not tried again until
  // connect_cdn() clears the list.
  downloading_.push_back(address);
  ++pending_;
  queue_.push_back(address);
  launchQueued();
}

void MoreManager::launchQueued() {
  // A few transfers at a time, however long the catalogue.
  while (running_ < kParallelDownloads && !queue_.empty()) {
    ++running_;
    startSequence(download(queue_.front(), generation_));
    queue_.pop_front();
  }
}

host::Sequence MoreManager::download(std::string address, int generation) {
  HttpLimits limits;
  limits.maxBytes = kMaxImageBytes;
  std::shared_ptr<HttpGet> get = HttpGet::start(address, limits);
  while (!get->done()) co_await host::nextFrame();
  // As in fetchCatalogue(), a stale transfer leaves before the counters, and its bytes are not
  // written.
  if (generation != generation_) co_return;
  --pending_;
  --running_;
  // The freed slot is refilled before the result is examined, so a failed transfer does not hold
  // up the queue.
  launchQueued();
  const HttpGet::Result& r = get->result();
  if (!r.ok || r.body.empty()) co_return;
  const fs::path file = cachePath(address);
  {
    // Written under another name and then renamed, because setMoreJson() takes any regular file at
    // the final path as cached; a half-written picture must not appear there.
    const fs::path tmp = fs::path(file.string() + ".part");
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(r.body.data(), static_cast<std::streamsize>(r.body.size()));
    // Closing flushes the stream, so a full disk shows up in the test below.
    out.close();
    std::error_code ec;
    if (!out) {
      fs::remove(tmp, ec);
      co_return;
    }
    fs::rename(tmp, file, ec);
    if (ec) co_return;
  }
  // Several entries may share the address but were downloaded once, so all matches are marked and
  // counted.
  for (etcInfo& e : g_etcInfo) {
    if (e.url == address && e.nExist != QORV_EXIST::_exist) {
      e.nExist = QORV_EXIST::_exist;
      e.strfile = file.string();
      ++m_nDownloadEtcCnt;
    }
  }
  for (IconInfo& i : m_IconinfoVector) {
    if (i.url == address && i.nExist != QORV_EXIST::_exist) {
      i.nExist = QORV_EXIST::_exist;
      i.strImgfile = file.string();
      ++m_nDownloadIconCnt;
    }
  }
  maybeValidate();
}

// Needs at least kIconCount icons and all of them cached: 20 listed with 19 cached is not enough.
bool MoreManager::iconsAllCached() const {
  return m_IconinfoVector.size() >= size_t(kIconCount) &&
         m_nDownloadIconCnt == static_cast<int>(m_IconinfoVector.size());
}

void MoreManager::maybeValidate() {
  if (m_nDownloadEtcCnt == 6 && iconsAllCached() && !m_bDownloadDone) package_install_check();
}

void MoreManager::package_install_check() {
  std::error_code ec;
  for (etcInfo& e : g_etcInfo) {
    if (!isValidPicture(e.strfile)) {
      // The file is deleted so that a later intake downloads it again instead of finding it
      // cached. The lowered count keeps maybeValidate() from getting back here with the slot
      // empty.
      fs::remove(e.strfile, ec);
      e = {};
      --m_nDownloadEtcCnt;
      fail("a page picture does not decode");
      return;
    }
  }
  for (IconInfo& i : m_IconinfoVector) {
    if (!isValidPicture(i.strImgfile)) {
      fs::remove(i.strImgfile, ec);
      i.nExist = QORV_EXIST::_none_exist;
      i.strImgfile = i.url;
      --m_nDownloadIconCnt;
      fail("an icon does not decode");
      return;
    }
  }
  // From here on nExist means "installed on this device" rather than "cached". Packages reported
  // through NativeInstallPackage() after this point do not change the icons.
  for (IconInfo& i : m_IconinfoVector) {
    const bool installed = std::find(m_strInstallList.begin(), m_strInstallList.end(),
                                     i.strPackage) != m_strInstallList.end();
    i.nExist = installed ? QORV_EXIST::_exist : QORV_EXIST::_none_exist;
  }
  m_bDownloadDone = true;
}

bool MoreManager::isMoreViewOk() {
  // The first call after connect_cdn() makes the random decision; later calls just report whether
  // the pictures are ready. On that first call a rate of 10 lets draws 1 to 10 through.
  if (!m_bFirstIconCall) return m_bDownloadDone;
  m_bFirstIconCall = false;
  if (m_bPushStart || !m_bDownloadDone) return false;
  const int draw = host::sharedRandom().range(1, 101);
  return draw <= m_nViewRate;
}

bool MoreManager::getIconlist(std::vector<IconInfo>& icons, std::vector<std::string>& images) {
  // The caller's lists are left as they were when the pictures are not ready.
  if (!m_bDownloadDone) return false;
  images.clear();
  for (const etcInfo& e : g_etcInfo) images.push_back(e.strfile);
  std::vector<int> order(m_IconinfoVector.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  // Partial Fisher-Yates: twelve distinct entries in uniform random order.
  host::Random& rnd = host::sharedRandom();
  icons.clear();
  for (int k = 0; k < kIconCount && k < static_cast<int>(order.size()); ++k) {
    // Picking from k upward leaves the entries already placed alone, so none repeats: with 15
    // entries the third pick, k = 2, chooses among 13.
    const int pick = rnd.range(k, static_cast<int>(order.size()));
    std::swap(order[k], order[pick]);
    icons.push_back(m_IconinfoVector[order[k]]);
  }
  return true;
}

}  // namespace skyputt
