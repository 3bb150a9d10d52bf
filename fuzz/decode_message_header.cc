// Fuzz target: the stored-message header of a netmail.
#include "fuzz/record_round_trip.h"
#include "transport/netmail.h"

ZEP_FUZZ_RECORD(zep::MessageHeader)
