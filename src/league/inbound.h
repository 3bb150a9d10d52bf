// INBOUND: applies the packets of this league waiting in the inbound directory and relays each
// along the routing list.
#pragma once

namespace zep {

void Inbound();

}  // namespace zep
