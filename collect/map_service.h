#pragma once

namespace varnelo {

// The map platform a collection searches.
enum class MapService { kBaidu, kAmap };

}  // namespace varnelo
