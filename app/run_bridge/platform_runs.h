#pragma once

#include "collect/session/collection_session.h"

namespace varnelo {

class PlaceSearch;

// The window's collection runs over the program's one place search, which must
// outlive every run started with them.
CollectFunction PlaceSearchRuns(const PlaceSearch& search);

}  // namespace varnelo
