#pragma once

// The address comes from CMake (VARNELO_HOMEPAGE in the top CMakeLists.txt), so
// the window and the package never disagree.
#ifndef VARNELO_HOMEPAGE
#error "VARNELO_HOMEPAGE is set by app/CMakeLists.txt"
#endif

namespace varnelo {

// The product's web site, opened by 按钮_官方网站.
inline constexpr char16_t kProductSiteAddress[] = u"" VARNELO_HOMEPAGE;

}  // namespace varnelo
