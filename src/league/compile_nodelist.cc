#include "league/compile_nodelist.h"

namespace zep {

void CompileNodelist() {}

}  // namespace zep
