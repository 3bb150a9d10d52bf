// Fuzz target: the control record of network.ctl.
#include "formats/control_records.h"
#include "fuzz/record_round_trip.h"

ZEP_FUZZ_RECORD(zep::NetworkStruct)
