// EXPIRE: removes every expiring booth whose days are up and shifts the users' vote slots.
#pragma once

namespace zep {

void ExpireBooths();

}  // namespace zep
