// Fuzz target: the payload of the choice operations.
#include "fuzz/record_round_trip.h"
#include "store/update.h"

ZEP_FUZZ_RECORD(zep::AddChoiceStruct)
