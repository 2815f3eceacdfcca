/*
 * Picks a manager by the request's route and an overload of its send method by the payload form.
 * The result tells whether the channel was recognised, not whether anything was done.
 */
#include "match/bridge_request_routing.h"

#include "core/def.h"
#include "match/gpgs_multi_manager.h"
#include "profile/gpgs_manager.h"

namespace skyputt {

bool routeServiceRequest(const Adapter::Request& r) {
  using Form = Adapter::Form;
  if (r.route == "gpgs") {
    GPGSManager* g = GPGSManager::Instance();
    switch (r.form) {
      case Form::None:
        g->sendGPGS(r.code);
        break;
      case Form::String:
        g->sendGPGS(r.code, r.strData);
        break;
      case Form::StringInt:
        g->sendGPGS(r.code, r.strData, r.intData);
        break;
      case Form::Bytes:
        g->sendGPGS(r.code, r.bytes);
        break;
      // Other forms have no overload to call, but the request still counts as handled, so the
      // caller won't forward it.
      default:
        break;
    }
    return true;
  }
  if (r.route == "gpgs_multi") {
    GPGSMultiManager* m = GPGSMultiManager::Instance();
    switch (r.form) {
      case Form::None:
        m->sendGPGSMulti(r.code);
        break;
      case Form::Bytes:
        m->sendGPGSMulti(r.code, r.bytes);
        break;
      default:
        break;
    }
    return true;
  }
  // A request the channel table dropped still belongs to its channel when that is a services one.
  if (r.route == "dropped") {
    // Nothing is sent here; the code's channel just decides the answer.
    const int ch = messageChannel(r.code);
    return ch == Def::GPGS || ch == Def::GPGS_MULTI;
  }
  return false;
}

}  // namespace skyputt
