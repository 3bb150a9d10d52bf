// Fuzz target: the node record of zepnodes.dat.
#include "config/records.h"
#include "fuzz/record_round_trip.h"

ZEP_FUZZ_RECORD(zep::ZEPNodeStruct)
