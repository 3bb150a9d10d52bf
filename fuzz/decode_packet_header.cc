// Fuzz target: the packet header.
#include "fuzz/record_round_trip.h"
#include "store/update.h"

ZEP_FUZZ_RECORD(zep::PacketIdStruct)
