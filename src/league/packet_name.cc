/*
 * Draws random names until one is free: NewPacketName tests the disk, and NewPacketPath repeats
 * the draw while the unit already writes that path.
 */
#include "league/packet_name.h"

#include "formats/league_files.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "unit/unit.h"

namespace zep {

std::string NewPacketName(std::string_view outboundDir, time_t startTime) {
  const std::string day = clock::DayOfYear(startTime);
  for (;;) {
    std::string name = files::kPacketPrefix;
    for (int i = 0; i < 5; ++i) name += static_cast<char>('a' + clock::RandomNumber() % 26);
    // Index 4 is the second random letter after "zep", so "zepql" becomes "zepqm" and "zepqt"
    // becomes "zepqu".
    if (name[4] == 'l' || name[4] == 't') ++name[4];
    name += "." + day;
    const std::string path = files::Join(outboundDir, name);
    if (!fs::IsFile(path) && !fs::IsDirectory(path)) return name;
  }
}

std::string NewPacketPath(std::string_view outboundDir, time_t startTime, Unit& unit) {
  for (;;) {
    std::string path = files::Join(outboundDir, NewPacketName(outboundDir, startTime));
    // The disk test cannot be relied on for a packet the unit has yet to commit.
    if (!unit.Writes(path)) return path;
  }
}

std::string SamplePacketPath(std::string_view outboundDir) {
  return files::Join(outboundDir, files::kSamplePacket);
}

}  // namespace zep
