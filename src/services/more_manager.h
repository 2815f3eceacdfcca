// The more-games catalogue: fetched from the address the platform plugin gives, its pictures
// cached in the data folder, and the decision whether the full-screen "MoreScene" page is
// offered at start-up. The catalogue is untrusted: cache names are derived from addresses so
// that no file lands outside the cache folder, sizes and counts are capped, and a broken
// document is logged once and ignored.
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/sequence.h"
#include "host/singleton.h"

namespace skyputt {

class HttpGet;

class MoreManager : public host::Singleton<MoreManager> {
 public:
  enum class QORV_OS { _aos = 0, _ios = 1 };
  enum class QORV_SCREEN { _row = 0, _col = 1 };
  enum class QORV_EXIST { _none_exist = 0, _exist = 1 };
  enum class QORV_IMGTYPE { _webp = 0, _png = 1 };

  struct IconInfo {
    QORV_EXIST nExist = QORV_EXIST::_none_exist;
    std::string strImgfile;  // remote address, or the cached file once cached
    std::string strPackage;
    std::string url;  // the remote address (kept for downloads)
  };
  struct etcInfo {
    QORV_EXIST nExist = QORV_EXIST::_none_exist;
    std::string strfile;
    std::string url;
  };

  // Limits on the untrusted catalogue.
  static constexpr std::size_t kMaxCatalogueBytes = 1u << 20;
  static constexpr std::size_t kMaxImageBytes = 2u << 20;
  static constexpr std::size_t kMaxPackages = 200;
  static constexpr int kMaxImageSide = 4096;
  static constexpr int kIconCount = 12;
  static constexpr int kParallelDownloads = 4;

  QORV_OS m_cOs = QORV_OS::_aos;
  QORV_SCREEN m_cScreen = QORV_SCREEN::_col;
  int m_nViewRate = 10;
  bool m_bDownloadDone = false;
  bool m_bFirstIconCall = true;
  bool m_bPushStart = false;
  int m_nDownloadIconCnt = 0;
  int m_nDownloadEtcCnt = 0;
  std::string m_strImgFormat = ".png";
  std::string m_strInfo;
  std::string m_strCountry;
  std::string m_strUrl;
  std::vector<IconInfo> m_IconinfoVector;
  std::vector<std::string> m_strInstallList;
  std::array<etcInfo, 6> g_etcInfo;

  // "OS|imgtype|country|appid|url|screen|push" from the plugin; anything else is ignored.
  void NativeMoreSet(const std::string& data);
  void NativeInstallPackage(const std::string& package);
  void connect_cdn(QORV_OS os, QORV_IMGTYPE imgType, const std::string& country,
                   const std::string& info, const std::string& url, QORV_SCREEN screen, bool push);
  // Catalogue intake from the document text.
  void setMoreJson(const std::string& text);
  bool isMoreViewOk();
  // The six page-image files and twelve icons in random order, when the download is done.
  bool getIconlist(std::vector<IconInfo>& icons, std::vector<std::string>& images);

  // The cache folder: "<data folder>/more" (empty when the engine has no data folder).
  std::filesystem::path cacheDir() const;
  // The cache file of an address inside cacheDir(): a hash of the whole address followed by
  // the safe part of its last "/" segment. Never leaves the folder.
  std::filesystem::path cachePath(const std::string& address) const;
  // Whether the intake or downloads are still under way.
  int pendingDownloads() const { return pending_; }

 private:
  void fail(const std::string& why);
  void startDownload(const std::string& address);
  void launchQueued();
  host::Sequence fetchCatalogue(std::string url, int generation);
  host::Sequence download(std::string address, int generation);
  void maybeValidate();
  void package_install_check();
  bool iconsAllCached() const;

  int generation_ = 0;
  int pending_ = 0;
  bool failedLogged_ = false;
  std::vector<std::string> downloading_;
  std::deque<std::string> queue_;
  int running_ = 0;
};

// Whether a file decodes as a picture no larger than MoreManager::kMaxImageSide a side.
bool isValidPicture(const std::filesystem::path& file);

}  // namespace skyputt
