#pragma once

#include <span>

#include "WebGateway.h"

namespace viewer::web {

// The web remote's page, bundled at build time (page/build.mjs).
std::span<const WebAsset> WebPageAssets();

}  // namespace viewer::web
