// OUTBOUND: turns the update journal into one packet per routed BBS, each sent by netmail.
#pragma once

namespace zep {

void Outbound();

}  // namespace zep
