#include "transport/routes.h"

#include <string>

#include "formats/league_files.h"
#include "platform/console.h"
#include "platform/format.h"

namespace zep {

void ForEachRoutedNode(
    RunContext& context, std::string_view notSent, std::optional<int16_t> except,
    const std::function<void(int16_t target, const ZEPNodeStruct& node)>& visit) {
  // A copy: a visit may not change the list, but the context may load it again.
  const std::vector<int16_t> routes = context.Routes();
  for (const int16_t target : routes) {
    if (except && target == *except) continue;
    // The destination's address comes from its own record only.
    const std::optional<ZEPNodeStruct> node = context.Node(target);
    if (!node) {
      console::WriteWarning(Format("\r\nBBS %d has no record in %s; %s.\r\n", target,
                                   files::kNodeDirectory, std::string(notSent).c_str()));
      continue;
    }
    visit(target, *node);
  }
}

}  // namespace zep
