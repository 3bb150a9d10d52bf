// Fuzz target: the node record of zepnodes.dat.
#include "formats/node_directory.h"
#include "fuzz/record_round_trip.h"

ZEP_FUZZ_RECORD(zep::ZEPNodeStruct)
