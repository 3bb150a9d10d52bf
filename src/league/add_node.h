// ADD: the hub packs every booth database into one archive "zepna" + league tag + "." + three
// random digits in "outbound", sends it to the new member by netmail ("KFS": the mailer deletes
// it once sent), then distributes the nodelist and control-file copies to every route.
#pragma once

#include <cstdint>

#include "config/run_context.h"

namespace zep {

// bbsNumber is the new member's BBS number. Returns normally also when there is nothing to do
// (not the hub, no booth database, no node record for the number).
void AddNode(RunContext& context, int16_t bbsNumber);

}  // namespace zep
