// Carries the bridge's game-services requests to their managers: the GPGS channel to the
// account manager, the GPGS_MULTI channel to the room manager, by the payload form the request
// was sent with. Meant for the Adapter's transport:
//
//   adapter->setTransport([](const Adapter::Request& r) {
//     if (!skyputt::routeServiceRequest(r)) toPlugin(r);
//   });
#pragma once

#include "bridge/adapter.h"

namespace skyputt {

// True when the request belongs to one of the two game-services channels (also when its form
// has no action there and it is dropped); false for every other route.
bool routeServiceRequest(const Adapter::Request& request);

}  // namespace skyputt
