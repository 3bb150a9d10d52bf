// zepmail BBS...: delivers every waiting netmail file attach between the BBSes named (each its
// drive C folder, optionally ":PROGRAMDIR"), printing one line per delivered file.
#include <cstdio>

#include "league/mailer.h"

int main(int argc, char** argv) {
  std::vector<zep::league_tools::MailerBbs> bbses;
  for (int i = 1; i < argc; ++i) bbses.push_back(zep::league_tools::ParseMailerBbs(argv[i]));
  for (const auto& d : zep::league_tools::DeliverAll(bbses)) {
    std::printf("  %-14s %s -> %s\n", d.file.c_str(), d.from.c_str(), d.to.c_str());
  }
  return 0;
}
