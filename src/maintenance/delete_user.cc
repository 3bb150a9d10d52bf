#include "maintenance/delete_user.h"

namespace zep {

void DeleteUser(const std::string&) {}

void PurgeInactiveUsers(int16_t) {}

}  // namespace zep
