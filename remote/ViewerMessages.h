#pragma once

// The remote's own messages to the person. They name the viewer by the name
// it answers with (its manager's name), never by an identifier; where the
// name is not known they say "the viewer". Messages of the framework's
// errors that are not the remote's own pass as they are.

#include <exception>
#include <functional>
#include <string>

#include "tether/TetheringTypes.h"

namespace remote {

inline constexpr const char* kNoViewerFound =
    "No viewer was found on the network. Check that the viewer runs and that both are on the same network.";
inline constexpr const char* kCodeRefused = "The viewer refused the pairing code.";

// "the viewer \"name\"", or "the viewer" without a name.
std::string TheViewer(const std::string& name);

// Why a pairing ended without pairing.
std::string PairingFailureText(const tether::TPairingFailure& failure, const std::string& viewerName);

// A code that paired but could not be stored, and why.
std::string CodeNotSavedText(const std::string& problem);

// The message of an error that left one of the remote's jobs. A request
// that got no reply names the viewer it went to, by `nameOf` its manager
// identifier; any other error keeps its own message.
std::string ErrorText(std::exception_ptr error, const std::function<std::string(const std::string&)>& nameOf);

}  // namespace remote
