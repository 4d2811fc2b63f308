#pragma once

#include "collect/session/collection_session.h"

namespace varnelo {

class PlaceSearch;

// The window's collection runs over the program's one place search, which must
// outlive every run started with them. The runs trust the CAs the search was
// made to trust, on every lane; the hooks say how they leave and whether they
// check certificates at all.
CollectFunction PlaceSearchRuns(const PlaceSearch& search);

}  // namespace varnelo
