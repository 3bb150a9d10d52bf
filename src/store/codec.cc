#include "store/codec.h"
