#include "bridge/adapter.h"

#include <exception>

#include "core/def.h"
#include "host/log.h"
#include "profile/player_info.h"

namespace skyputt {

namespace {
int code(MESSAGE m) { return static_cast<int>(m); }
}  // namespace

const char* Adapter::formName(Form f) {
  switch (f) {
    case Form::None: return "none";
    case Form::Int: return "int";
    case Form::String: return "string";
    case Form::StringInt: return "string_int";
    case Form::Bytes: return "bytes";
    case Form::IntBytes: return "int_bytes";
  }
  return "?";
}

std::string Adapter::routeOf(int c, Form form, bool typed) {
  const int ch = messageChannel(c);
  const char* channelName = ch == Def::GPGS ? "gpgs" : ch == Def::GPGS_MULTI ? "gpgs_multi" : "plugin";
  switch (form) {
    case Form::None:
      if (isInGameAdCode(c)) return "game";
      return channelName;
    case Form::String:
      if (typed && c == code(MESSAGE::ANALYTICS_SCREEN)) return "analytics";
      return ch == Def::GPGS_MULTI ? "dropped" : channelName;
    case Form::Int:
      return ch == Def::MY_PLUGIN ? "plugin" : "dropped";
    case Form::StringInt:
      return ch == Def::GPGS ? "gpgs" : "dropped";
    case Form::Bytes:
      return channelName;
    case Form::IntBytes:
      return "dropped";
  }
  return "dropped";
}

void Adapter::record(int c, Form form, bool typed, int i, std::string s, Bytes b) {
  Request r;
  r.seq = ++seq_;
  r.code = c;
  r.form = form;
  r.typed = typed;
  r.intData = i;
  r.strData = std::move(s);
  r.bytes = std::move(b);
  r.route = routeOf(c, form, typed);
  host::log::debug("bridge send " + messageName(c) + " (" + formName(form) + ") -> " + r.route);
  requests_.push_back(r);
  while (requests_.size() > kKeep) requests_.pop_front();
  if (transport_) transport_(requests_.back());
}

void Adapter::send(MESSAGE type) { record(code(type), Form::None, true, 0, {}, {}); }
void Adapter::send(int type) { record(type, Form::None, false, 0, {}, {}); }
void Adapter::send(MESSAGE type, int data) { record(code(type), Form::Int, true, data, {}, {}); }
void Adapter::send(int type, int data) { record(type, Form::Int, false, data, {}, {}); }
void Adapter::send(MESSAGE type, const std::string& data) {
  record(code(type), Form::String, true, 0, data, {});
}
void Adapter::send(int type, const std::string& data) {
  record(type, Form::String, false, 0, data, {});
}
void Adapter::send(MESSAGE type, const std::string& strData, int intData) {
  record(code(type), Form::StringInt, true, intData, strData, {});
}
void Adapter::send(int type, const std::string& strData, int intData) {
  record(type, Form::StringInt, false, intData, strData, {});
}
void Adapter::send(MESSAGE type, const Bytes& data) {
  record(code(type), Form::Bytes, true, 0, {}, data);
}
void Adapter::send(int type, const Bytes& data) { record(type, Form::Bytes, false, 0, {}, data); }
void Adapter::send(MESSAGE type, int data, const Bytes& byteArray) {
  record(code(type), Form::IntBytes, true, data, {}, byteArray);
}
void Adapter::send(int type, int data, const Bytes& byteArray) {
  record(type, Form::IntBytes, false, data, {}, byteArray);
}

std::string Adapter::ask(const std::function<std::string()>& q, const char* fallback) {
  if (!q) return fallback;
  try {
    std::string answer = q();
    return answer.empty() ? fallback : answer;
  } catch (const std::exception& e) {
    host::log::debug(std::string("platform query failed: ") + e.what());
    return fallback;
  }
}

std::string Adapter::getNationalCode() const { return ask(queries_.nationalCode, "none"); }
std::string Adapter::getLanguageCode() const { return ask(queries_.languageCode, "en"); }
std::string Adapter::getVersionName() const { return ask(queries_.versionName, "1.0.0"); }
std::string Adapter::getUUID() const { return UUID::M_Create_UUID(); }

nlohmann::ordered_json Adapter::dumpJson(size_t last) const {
  nlohmann::ordered_json j;
  j["sent"] = seq_;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  const size_t from = requests_.size() > last ? requests_.size() - last : 0;
  for (size_t k = from; k < requests_.size(); ++k) {
    const Request& r = requests_[k];
    nlohmann::ordered_json e;
    e["seq"] = r.seq;
    e["code"] = r.code;
    e["name"] = messageName(r.code);
    e["form"] = formName(r.form);
    e["route"] = r.route;
    if (r.form == Form::Int || r.form == Form::StringInt || r.form == Form::IntBytes)
      e["int"] = r.intData;
    if (r.form == Form::String || r.form == Form::StringInt) e["str"] = r.strData;
    if (r.form == Form::Bytes || r.form == Form::IntBytes) e["bytes"] = r.bytes;
    list.push_back(std::move(e));
  }
  j["requests"] = std::move(list);
  return j;
}

}  // namespace skyputt
