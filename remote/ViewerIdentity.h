#pragma once

// The tethering identity the remote advertises and by which it recognises
// the viewer: both sides advertise the same manager and profile texts.
namespace remote {

inline constexpr const char* ViewerManagerText = "07792bbf-c9f8-8816-d33b-3e07343c1b1d";
inline constexpr const char* ViewerProfileText = "9ba378c1-fcff-7559-3edc-6122eaa29f27";
inline constexpr const char* ProfileGroup = "BasicActions";
inline constexpr const char* NetworkAdapters = "Network";
inline constexpr const char* ImageListResourceName = "CurrentPrevNextImageListOkToSent";
inline constexpr int ConnectionCheckIntervalMs = 1000;

}  // namespace remote
