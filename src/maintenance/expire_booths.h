// EXPIRE: removes every expiring booth whose days are up and shifts the users' vote slots.
#pragma once

#include "config/run_context.h"

namespace zep {

void ExpireBooths(RunContext& context);

}  // namespace zep
