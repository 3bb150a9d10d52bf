// Fuzz target: the operation header of the journal and of packets.
#include "fuzz/record_round_trip.h"
#include "store/update.h"

ZEP_FUZZ_RECORD(zep::OpStruct)
