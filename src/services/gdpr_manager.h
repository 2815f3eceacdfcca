// The data-protection consent state: the device's network country, whether it is in the listed
// European countries, the stored agreement keys and the address-based region check.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "host/sequence.h"
#include "host/singleton.h"

namespace skyputt {

class HttpGet;

class GdprManager : public host::Singleton<GdprManager> {
 public:
  static const std::array<const char*, 31> eu_country;

  bool isEu = false;
  bool isNoCountryCode = false;
  bool isGDPROptionBtnOn = false;
  bool isGdprPopOn = false;
  bool isGdprIpChecking = false;
  bool isGdprIpCheckTimerEnd = false;

  // The telephony query (the cellular network's country code); by default the bridge's
  // country query. Replaced by tests.
  static void setTelephony(std::function<std::string()> query);
  // Opens an address in the browser; by default only logs it.
  static void setBrowser(std::function<void(const std::string&)> open);
  // The consent-details page address (configuration); its path ends in "/GdprServer/aosdesc.html".
  static void setDetailAddress(std::string address);
  static const std::string& detailAddress();

  bool Init();
  bool IsEuCountry() const;
  bool checkGdprOn();
  void setAgree();
  void setDisAgree();
  void setNoEu();
  void checkIp(const std::string& url);
  void goDetailView();

  std::string getCountry() const;
  void setCountry(const std::string& value);
  int getGdprAgree() const;
  void setGdprAgree(int value);
  int getGdprCheckOn() const;
  void setGdprCheckOn(int value);

  void awake() override;

 private:
  host::Sequence ipTimer();
  host::Sequence ipRequest(std::string url);
  bool inited_ = false;
};

}  // namespace skyputt
