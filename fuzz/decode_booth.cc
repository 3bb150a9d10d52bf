// Fuzz target: the booth record of a booth database.
#include "fuzz/record_round_trip.h"
#include "store/database.h"

ZEP_FUZZ_RECORD(zep::BoothRecord)
