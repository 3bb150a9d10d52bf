// Fuzz target: the fixed part of a user entry.
#include "fuzz/record_round_trip.h"
#include "store/user.h"

ZEP_FUZZ_RECORD(zep::UserRecord)
