#include "league/packet_name.h"

#include "platform/clock.h"
#include "platform/file_system.h"

namespace zep {

std::string NewPacketName(std::string_view programDir, time_t startTime) {
  const std::string day = clock::DayOfYear(startTime);
  const std::string outbound = std::string(programDir) + "\\outbound\\";
  for (;;) {
    std::string name = "zep";
    for (int i = 0; i < 5; ++i) name += static_cast<char>('a' + clock::RandomNumber() % 26);
    if (name[4] == 'l' || name[4] == 't') ++name[4];
    name += "." + day;
    if (!fs::IsFile(outbound + name) && !fs::IsDirectory(outbound + name)) return name;
  }
}

std::string SamplePacketPath(std::string_view programDir) {
  return std::string(programDir) + "\\outbound\\zepaaaaa.001";
}

}  // namespace zep
