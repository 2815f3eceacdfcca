/*
 * Works out whether the player falls under the European consent rules and stores the answer. Init
 * reads a country code and sets the flags, checkGdprOn decides from them whether the consent
 * pop-up is due, and setAgree, setDisAgree or setNoEu record the outcome. checkIp reaches a
 * decision over the network instead, racing a request against a timer. The agreement and check
 * keys live in the host's settings store, and each write is saved at once.
 */
#include "services/gdpr_manager.h"

#include <cctype>

#include "bridge/adapter.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/store.h"
#include "services/http.h"

namespace skyputt {

namespace {

std::function<std::string()>& telephony() {
  thread_local std::function<std::string()> f;
  return f;
}
std::function<void(const std::string&)>& browser() {
  thread_local std::function<void(const std::string&)> f;
  return f;
}
std::string& detail() {
  thread_local std::string a;
  return a;
}

host::SettingsStore& store() {
  return host::Engine::current().store();
}

}  // namespace

// Entries must be upper case, because IsEuCountry raises only the device's code before comparing.
const std::array<const char*, 31> GdprManager::eu_country = {
    "AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES", "FI", "FR", "GB", "GR", "HR", "HU", "IE",
    "IT", "LT", "LU", "LV", "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK", "IS", "LI", "NO"};

void GdprManager::setTelephony(std::function<std::string()> query) {
  telephony() = std::move(query);
}
void GdprManager::setBrowser(std::function<void(const std::string&)> open) {
  browser() = std::move(open);
}
void GdprManager::setDetailAddress(std::string address) {
  detail() = std::move(address);
}
const std::string& GdprManager::detailAddress() {
  return detail();
}

void GdprManager::awake() {
  // An Init made before awake is not repeated here, though calling Init directly always runs it
  // again.
  if (!inited_) Init();
}

bool GdprManager::Init() {
  inited_ = true;
  isEu = isNoCountryCode = isGDPROptionBtnOn = isGdprPopOn = false;
  isGdprIpChecking = isGdprIpCheckTimerEnd = false;
  std::string code;
  if (telephony())
    code = telephony()();
  else if (Adapter* a = Adapter::Instance())
    code = a->getNationalCode();
  // The code must be stored before IsEuCountry runs, since that reads it back from the store. With
  // no telephony query and no Adapter it is empty, giving isNoCountryCode true and isEu false.
  setCountry(code);
  isGDPROptionBtnOn = getGdprAgree() == 1;
  // "none" is what the platform reports for an unknown country; it must not be read as the
  // first two letters of Norway.
  isNoCountryCode = code.empty() || code == "null" || code == "none";
  isEu = IsEuCountry();
  return true;
}

bool GdprManager::IsEuCountry() const {
  const std::string c = getCountry();
  if (c.size() < 2 || c == "null" || c == "none") return false;
  for (const char* e : eu_country) {
    // Only the first two letters count, in either case, so "de" matches DE. The cast is needed
    // because toupper is undefined for negative char values.
    if (std::toupper(static_cast<unsigned char>(c[0])) == e[0] &&
        std::toupper(static_cast<unsigned char>(c[1])) == e[1])
      return true;
  }
  return false;
}

bool GdprManager::checkGdprOn() {
  // The key defaults to 1, so a fresh store goes on to the check. Outside the listed countries it
  // is set to 0 below, and later calls stop here.
  if (getGdprCheckOn() == 0) return false;
  if (!isNoCountryCode && isEu) {
    isGDPROptionBtnOn = true;
    isGdprPopOn = true;
    return true;
  }
  setGdprAgree(0);
  setGdprCheckOn(0);
  isGDPROptionBtnOn = false;
  return false;
}

void GdprManager::setAgree() {
  setGdprAgree(1);
  setGdprCheckOn(0);
  isGDPROptionBtnOn = true;
}
// Leaves the check on, so checkGdprOn asks a listed-country player again, whereas setAgree and
// setNoEu turn it off.
void GdprManager::setDisAgree() {
  setGdprAgree(0);
  setGdprCheckOn(1);
  isGDPROptionBtnOn = false;
}
void GdprManager::setNoEu() {
  setGdprAgree(0);
  setGdprCheckOn(0);
  isGDPROptionBtnOn = false;
}

void GdprManager::checkIp(const std::string& url) {
  isGdprIpCheckTimerEnd = false;
  isGdprIpChecking = true;
  startSequence(ipTimer());
  startSequence(ipRequest(url));
}

// If no answer has come after 3 seconds, the player is recorded as outside the region, and the end
// flag makes ipRequest discard a later answer.
host::Sequence GdprManager::ipTimer() {
  co_await host::seconds(3);
  if (isGdprIpChecking) {
    isGdprIpCheckTimerEnd = true;
    isGdprIpChecking = false;
    setNoEu();
  }
}

// The address is taken by value because the sequence outlives the call that started it.
host::Sequence GdprManager::ipRequest(std::string url) {
  HttpLimits limits;
  limits.maxBytes = 4096;
  limits.timeoutSeconds = 5;
  std::shared_ptr<HttpGet> get = HttpGet::start(url, limits);
  while (!get->done()) co_await host::nextFrame();
  // Clearing this first stops the timer from overriding the answer.
  isGdprIpChecking = false;
  if (isGdprIpCheckTimerEnd) co_return;
  const HttpGet::Result& r = get->result();
  // Only a body starting with a capital Y opens the pop-up; "YES" does, while "yes", an empty body
  // or a failed request is recorded as outside the region.
  if (!r.ok || r.body.empty() || r.body[0] != 'Y') {
    setNoEu();
  } else {
    isGDPROptionBtnOn = true;
    isGdprPopOn = true;
  }
}

void GdprManager::goDetailView() {
  if (detail().empty()) {
    host::log::info("no consent-details address configured");
    return;
  }
  if (browser())
    browser()(detail());
  else
    host::log::info("consent details: " + detail());
}

std::string GdprManager::getCountry() const {
  return store().getString("GDPR_COUNTRY");
}
void GdprManager::setCountry(const std::string& value) {
  store().setString("GDPR_COUNTRY", value);
  store().save();
}
int GdprManager::getGdprAgree() const {
  return store().getInt("GDPR_AGREE", 0);
}
void GdprManager::setGdprAgree(int value) {
  store().setInt("GDPR_AGREE", value);
  store().save();
}
int GdprManager::getGdprCheckOn() const {
  return store().getInt("GDPR_CHECK_ON", 1);
}
void GdprManager::setGdprCheckOn(int value) {
  store().setInt("GDPR_CHECK_ON", value);
  store().save();
}

}  // namespace skyputt
