// Fuzz target: the payload of the vote operations and of OP_REMOVE_BOOTH.
#include "fuzz/record_round_trip.h"
#include "store/update.h"

ZEP_FUZZ_RECORD(zep::VoteStruct)
