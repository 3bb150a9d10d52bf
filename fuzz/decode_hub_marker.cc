// Fuzz target: the hub marker "HubNode.dat".
#include "formats/control_records.h"
#include "fuzz/record_round_trip.h"

ZEP_FUZZ_RECORD(zep::HubMarkerStruct)
