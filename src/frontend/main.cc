#include "frontend/entry.h"
#include "platform/console.h"
#include "platform/fatal.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int code;
  try {
    code = zep::RunCommand(arguments);
  } catch (const zep::Fatal& fatal) {
    code = zep::ReportFatal(fatal);
  }
  zep::console::Flush();
  return code;
}
