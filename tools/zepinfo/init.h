// zepinfo --init: lays out one BBS in a new directory, the root of its drive: the program
// directory with data and outbound, the inbound, netmail and archive directories, bbs.cfg, links
// to the archivers found on the PATH, route.ctl and, for a hub, a nodelist source listing it.
#pragma once

#include <string>

namespace zep::info {

struct InitOptions {
  std::string root;  // host directory that becomes the drive's root
  char drive = 'C';
  std::string address;
  int league = 0;
  std::string archiver = "ARJ";  // ARJ or ZIP
  bool hub = false;
  std::string name = "ZEP BBS";
  std::string sysop = "Sysop";
  std::string place = "Somewhere";
};

// Lays the BBS out; writes what it made and the next steps to standard output. Refuses, changing
// nothing, a root that already holds a bbs.cfg, and options that no bbs.cfg takes. The exit
// code: 0 laid out, 2 refused (the reason on standard error).
int InitBbs(const InitOptions& options);

}  // namespace zep::info
