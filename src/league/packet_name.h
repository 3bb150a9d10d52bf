// The names of packet files: "zep", five random lower-case letters, "." and the day of the year,
// unique in the outbound directory. OUTBOUND, INBOUND and RESET name their packets this way;
// the callers seed the random generator.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace zep {
class Unit;

// A packet name ("zepqkwbe.047") that no file in outboundDir has, compared without regard to
// case. The day is that of startTime in local time. The second letter is never 'l' or 't', so no
// packet name starts like the nodelist and control-file copies ("zepnl", "zepnt").
std::string NewPacketName(std::string_view outboundDir, time_t startTime);
// The path of a new packet in outboundDir whose name neither a file there nor a file the unit
// writes has.
std::string NewPacketPath(std::string_view outboundDir, time_t startTime, Unit& unit);
// The path every packet name in outboundDir has the length of, for checking ahead that a
// netmail can carry it.
std::string SamplePacketPath(std::string_view outboundDir);

}  // namespace zep
