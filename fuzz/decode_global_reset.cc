// Fuzz target: the payload of OP_GLOBAL_RESET.
#include "fuzz/record_round_trip.h"
#include "store/update.h"

ZEP_FUZZ_RECORD(zep::GlobalResetStruct)
