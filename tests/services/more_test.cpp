// The more-games catalogue: plugin settings, country rules, the twelve-game minimum, the
// once-per-load offer, safe cache names, and hostile documents.
#include <fstream>
#include <nlohmann/json.hpp>

#include "fixture.h"
#include "host/render/picture.h"
#include "platform/desktop_plugin.h"
#include "services/more_manager.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;

// Feeds hand-built catalogue documents to the more-games manager and checks which games it keeps
// and whether it offers the page. The engine is booted before the manager is asked for. Pictures
// are then written straight into the cache folder, so a catalogue can complete without a transfer,
// and load() gives the connection settings before the JSON text. Results are read from the
// manager's public fields. The desktop plugin test at the end needs no engine: it replaces the
// plugin's callbacks and records what they are given.
class MoreTest : public test::BootedEngine {
 protected:
  MoreManager* m = nullptr;
  void SetUp() override {
    BootedEngine::SetUp();
    m = MoreManager::Instance();
  }
  // A catalogue whose pictures are all already cached as valid PNGs (no transfers needed).
  nlohmann::json catalogue(const std::vector<nlohmann::json>& games) {
    // Both values are text: the denied app ids are joined with bars, and the rate is parsed to the
    // number 100, at which the offer is certain.
    nlohmann::json j = {{"DENY_APPID", "io.denied|io.other"}, {"RATE", "100"}};
    const char* keys[] = {"BG_IMG_URL_COL", "GOTIT_IMG_URL", "ICONBACK_IMG_URL",
                          "MORE_IMG_URL",   "START_IMG_URL", "X_IMG_URL"};
    int n = 0;
    // The page's own pictures are named page0 to page5; they are the six images getIconlist()
    // hands back later.
    for (const char* k : keys) j[k] = cached("page" + std::to_string(n++));
    j["PACKAGE"] = games;
    return j;
  }
  // Stores a small valid PNG where the manager will look for it and returns its address. The file
  // goes under the address with ".png" added, while the returned address has no extension, so this
  // must match the picture format load() connects with.
  std::string cached(const std::string& name) {
    const std::string url = "http://127.0.0.1:1/img/" + name;
    fs::create_directories(m->cacheDir());
    host::Texture t;
    t.width = t.height = 2;
    // 2 x 2 pixels of 4 channels make 16 bytes.
    t.rgba.assign(16, 200);
    auto png = host::encodePng(t);
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the manager can read it.
    std::ofstream(m->cachePath(url + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return url;
  }
  // By default a game is allowed everywhere and denied nowhere. Every call writes the game's
  // picture again, so a test that damages one must do so after its last call for that game.
  nlohmann::json game(int k, const char* allow = "all", const char* deny = "empty") {
    return {{"AOS_PACKAGE", "io.game" + std::to_string(k)},
            {"AOS_ALLOW_CONTRY_CODE", allow},
            {"AOS_DENY_CONTRY_CODE", deny},
            {"IMG_URL", cached("g" + std::to_string(k))}};
  }
  void load(const std::string& country, const nlohmann::json& doc,
            const std::string& self = "io.self") {
    // The country, own app id and picture format have to be in place before the document is handed
    // over, because they decide which entries count and which cached files are looked up.
    m->connect_cdn(MoreManager::QORV_OS::_aos, MoreManager::QORV_IMGTYPE::_png, country, self,
                   "http://127.0.0.1:1/none.json", MoreManager::QORV_SCREEN::_col, false);
    m->setMoreJson(doc.dump());
  }
};

TEST_F(MoreTest, CountryRulesDecideWhichGamesAreIncluded) {
  // An unknown country, given as "" or "none", is kept out by a list of named countries on either
  // side, but not by the word "all", even as the deny rule. "KRW" is caught by a deny of "kr", so
  // neither its case nor its third letter lets it through.
  struct Case {
    const char* country;
    const char* allow;
    const char* deny;
    bool included;
  } cases[] = {
      {"kr", "all", "empty", true},   {"", "all", "empty", true},
      {"none", "all", "all", true},   {"kr", "empty", "jp|kr", false},
      {"us", "all", "jp|kr", true},   {"KRW", "all", "kr", false},
      {"kr", "us|kr", "empty", true}, {"jp", "us|kr", "empty", false},
      {"", "us|kr", "empty", false},  {"", "all", "kr", false},
      {"none", "all", "kr", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.country) + " " + c.allow + " " + c.deny);
    // One game per load makes the list size the verdict. Two included rows in a row still give 1,
    // so a load replaces the old list instead of adding to it.
    load(c.country, catalogue({game(0, c.allow, c.deny)}));
    EXPECT_EQ(m->m_IconinfoVector.size(), c.included ? 1u : 0u);
  }
}

TEST_F(MoreTest, TwelveUsableGamesAreNeededAndTheOfferIsDecidedOnce) {
  std::vector<nlohmann::json> games;
  for (int k = 0; k < 11; ++k) games.push_back(game(k));
  games.push_back({{"AOS_PACKAGE", "io.self"}, {"IMG_URL", cached("self")}});  // this app
  games.push_back({{"AOS_PACKAGE", "io.noimage"}, {"IMG_URL", "empty"}});
  load("us", catalogue(games));
  // Of 13 entries the app itself and the one without a picture drop out, which leaves 11, one
  // short of the minimum.
  EXPECT_EQ(m->m_IconinfoVector.size(), 11u);
  EXPECT_FALSE(m->m_bDownloadDone);
  EXPECT_FALSE(m->isMoreViewOk());

  games.push_back(game(11));
  // The installed package is reported before the load, and its icon is then expected to be marked
  // as existing.
  m->NativeInstallPackage("io.game3");
  load("us", catalogue(games));
  EXPECT_TRUE(m->m_bDownloadDone);
  EXPECT_EQ(m->m_nViewRate, 100);
  EXPECT_TRUE(m->isMoreViewOk());
  // With the rate now 0 a new draw could not succeed, so a further yes shows that the first
  // decision was kept.
  m->m_nViewRate = 0;
  EXPECT_TRUE(m->isMoreViewOk());  // later calls report the download, no new draw
  std::vector<MoreManager::IconInfo> icons;
  std::vector<std::string> images;
  ASSERT_TRUE(m->getIconlist(icons, images));
  ASSERT_EQ(icons.size(), 12u);
  ASSERT_EQ(images.size(), 6u);
  std::set<std::string> ids;
  for (const auto& i : icons) {
    ids.insert(i.strPackage);
    // Comparing two truth values checks both directions: io.game3 is marked as installed and no
    // other game is.
    EXPECT_EQ(i.nExist == MoreManager::QORV_EXIST::_exist, i.strPackage == "io.game3");
  }
  EXPECT_EQ(ids.size(), 12u);

  // Rate 0 at a fresh load: never offered; a denied app never loads the catalogue.
  auto doc = catalogue(games);
  doc["RATE"] = "0";
  // Only a new load opens the decision again; without it the earlier yes would stand.
  load("us", doc);
  EXPECT_FALSE(m->isMoreViewOk());
  load("us", catalogue(games), "io.denied");
  EXPECT_TRUE(m->m_IconinfoVector.empty());
}

TEST_F(MoreTest, APictureThatDoesNotDecodeIsDeletedAndThePageNotOffered) {
  std::vector<nlohmann::json> games;
  for (int k = 0; k < 12; ++k) games.push_back(game(k));
  const fs::path broken = m->cachePath(games[5]["IMG_URL"].get<std::string>() + ".png");
  // This overwrites the valid picture game(5) made. The catalogue() call below writes page
  // pictures only, so the damage lasts until the load.
  std::ofstream(broken, std::ios::trunc) << "not a picture";
  load("us", catalogue(games));
  // All twelve games are listed, yet one undecodable picture is enough to keep the download from
  // counting as done.
  EXPECT_FALSE(m->m_bDownloadDone);
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_FALSE(m->isMoreViewOk());
}

TEST_F(MoreTest, CacheNamesNeverLeaveTheCacheFolder) {
  const char* addresses[] = {"http://h/a/icon.png",       "http://h/b/icon.png",
                             "http://h/../../etc/passwd", "http://h/..",
                             "http://h/a/%2e%2e%2fx",     "http://h/",
                             "http://h/x?y=/../../z",     "http://h/.hidden",
                             "http://h/a\\..\\..\\b",     "http://h/\xff\xfe"};
  std::set<std::string> names;
  for (const char* a : addresses) {
    SCOPED_TRACE(a);
    const fs::path p = m->cachePath(a);
    EXPECT_EQ(p.parent_path(), m->cacheDir());
    const std::string name = p.filename().string();
    // The backslash is checked by itself because on POSIX systems it is an ordinary file name
    // character, which the parent folder comparison would not notice.
    EXPECT_EQ(name.find_first_of("/\\"), std::string::npos);
    EXPECT_NE(name[0], '.');
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(addresses));  // same last segment, different files
}

TEST_F(MoreTest, PluginSettingsAndHostileDocumentsAreIgnoredSafely) {
  for (const char* bad :
       {"", "AOS_PACKAGE|png|kr|io.self|http://x", "XX|png|kr|io.self|http://x|1|0",
        "AOS_PACKAGE|gif|kr|io.self|http://x|1|0", "AOS_PACKAGE|png|kr||http://x|1|0",
        "AOS_PACKAGE|png|kr|io.self||1|0", "AOS_PACKAGE|png|kr|io.self|http://x|a|0"}) {
    SCOPED_TRACE(bad);
    // Emptied for each line, so an address found afterwards can only come from the refused
    // settings.
    m->m_strUrl.clear();
    m->NativeMoreSet(bad);
    EXPECT_TRUE(m->m_strUrl.empty());
  }
  // A complete line has seven fields. The country "none" is stored as empty text, and the format
  // gains its leading dot.
  m->NativeMoreSet("iOS_APPID|webp|none|io.self|http://127.0.0.1:1/c.json|0|1");
  EXPECT_EQ(m->m_cOs, MoreManager::QORV_OS::_ios);
  EXPECT_EQ(m->m_strImgFormat, ".webp");
  EXPECT_EQ(m->m_strCountry, "");
  EXPECT_EQ(m->m_cScreen, MoreManager::QORV_SCREEN::_row);
  EXPECT_TRUE(m->m_bPushStart);

  nlohmann::json huge = catalogue({});
  for (int k = 0; k < 5000; ++k)
    huge["PACKAGE"].push_back({{"AOS_PACKAGE", 5}, {"IMG_URL", nullptr}});
  for (const std::string& doc :
       {std::string("{"), std::string("[1,2]"), std::string("\"text\""), std::string(100000, '['),
        nlohmann::json{{"PACKAGE", "x"}, {"RATE", 7}}.dump(), huge.dump()}) {
    load("us", nlohmann::json::parse(doc, nullptr, false).is_discarded() ? nlohmann::json()
                                                                         : nlohmann::json());
    // The raw text goes in directly, since load() takes a parsed document and could not carry text
    // that is not JSON.
    m->setMoreJson(doc);
    EXPECT_FALSE(m->m_bDownloadDone);
    EXPECT_LE(m->m_IconinfoVector.size(), MoreManager::kMaxPackages);
  }
}

TEST(DesktopPluginTest, RewardCodesPagesAndCountry) {
  platform::DesktopPluginConfig c;
  c.pages = {{"store", "https://store.example/app?id={id}"},
             {"help", "https://help.example/{lang}"},
             {"share", "javascript:alert(1)"}};
  c.rewardGold = 50;
  platform::DesktopPlugin p(c);
  std::vector<std::string> opened, answers;
  p.opener = [&](const std::string& a) { opened.push_back(a); };
  p.receiveInt = [&](const std::string& t) { answers.push_back(t); };
  // A reward is paid once per id: uuid-1 earns 50, its repeat is answered with 0, and uuid-2 earns
  // 50 again.
  p.send(40, std::string("uuid-1"));
  p.send(40, std::string("uuid-1"));
  p.send(40, std::string("uuid-2"));
  EXPECT_EQ(answers, (std::vector<std::string>{"40|50", "40|0", "40|50"}));
  // The argument is percent-encoded before it replaces {id}, so its "&" and "=" cannot add a
  // parameter to the store address.
  p.send(66, std::string("io.pkg&x=1 y"));
  p.send(67, std::string("ko"));
  p.send(41);  // not a web address: refused
  p.send(42);  // not configured
  EXPECT_EQ(opened, (std::vector<std::string>{"https://store.example/app?id=io.pkg%26x%3D1%20y",
                                              "https://help.example/ko"}));
  EXPECT_EQ(p.GetNationalCode(), "none");

  ::setenv("SKYPUTT_COUNTRY", "DE", 1);
  EXPECT_EQ(platform::detectCountry(""), "de");
  // A country passed in wins over the environment, which still says DE here.
  EXPECT_EQ(platform::detectCountry("KR"), "kr");
  ::unsetenv("SKYPUTT_COUNTRY");
  ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
  EXPECT_EQ(platform::detectCountry(""), "br");
  EXPECT_EQ(platform::detectLanguage(""), "pt");
  ::setenv("LC_ALL", "C", 1);
  // The "C" locale names no country, so the result is empty.
  EXPECT_EQ(platform::detectCountry(""), "");
  EXPECT_EQ(platform::detectLanguage("ja"), "ja");
  ::unsetenv("LC_ALL");

  // The browser is a program with arguments, never a shell line.
  EXPECT_GT(platform::DesktopPlugin::spawn({"true", "http://x/;rm -rf /"}), 0);
  // A program that cannot be started is reported by spawn() itself, as -1 in place of a process
  // id.
  EXPECT_EQ(platform::DesktopPlugin::spawn({"no-such-program-skyputt"}), -1);
}

}  // namespace
