#include <new>

#include "frontend/entry.h"
#include "platform/console.h"
#include "platform/fatal.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  zep::RunLog log;
  int code;
  try {
    code = zep::RunCommand(arguments, log);
  } catch (const zep::Fatal& fatal) {
    code = zep::ReportFatal(fatal);
  } catch (const std::bad_alloc&) {
    code = zep::ReportFatal(
        zep::Fatal{100,
                   {"\n\nERROR: Insufficient memory. Please free up more conventional memory.\n\n"},
                   zep::Stream::kErr,
                   true,
                   false});
  } catch (...) {
    // Anything else is a fault of the program: it ends the way a failed check would.
    code = zep::ReportFatal(zep::Fatal{3, {}, zep::Stream::kErr, false, true});
  }
  zep::console::End();
  log.Write(code);
  return code;
}
