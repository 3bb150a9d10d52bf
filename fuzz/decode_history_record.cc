// Fuzz target: a record of the packet history.
#include "fuzz/record_round_trip.h"
#include "store/packet_history.h"

ZEP_FUZZ_RECORD(zep::HistoryRecord)
