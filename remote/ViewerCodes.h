#pragma once

// The pairing codes the remote knows, by viewer (the viewer's manager
// identifier): the codes it paired with in earlier runs (the config file),
// those it paired with in this run, and TETHER_PASSWORD for every viewer.
// A code is stored only after a pairing succeeded with it; a refused code is
// forgotten for the run and never stored. Beside each code the store keeps
// the address where that viewer proved it, which the manager tries first at
// the next run, so answers that others forge in the viewer's name cannot
// come first.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tether/TetheringTypes.h"

namespace remote {

class ViewerCodes {
public:
    // Reads the codes stored in the config file at `path` (empty: no file,
    // nothing is kept); raises ETetheringException naming the file when it is
    // refused. `forEveryViewer` is tried on every viewer (empty: none).
    ViewerCodes(std::string path, std::string forEveryViewer);

    // The code to try on `viewer`; none when it is not known or was refused.
    std::optional<std::string> For(const std::string& viewer) const;
    bool Knows(const std::string& viewer) const { return For(viewer).has_value(); }

    // The viewer refused the code it was given: none is known for it any more
    // in this run.
    void Refused(const std::string& viewer);

    // A pairing with `viewer` succeeded with `code` at `where` ("address:port";
    // empty when not known): it is the viewer's code for the rest of the run,
    // and is stored unless it came from the file or TETHER_PASSWORD; `where`
    // is stored when it changed. Returns why the code could not be stored;
    // empty when it was or needed not be. An address that cannot be stored
    // is kept for the run alone: the next run finds the viewer as a first
    // run would.
    std::string Paired(const std::string& viewer, const std::string& code, const std::string& where = "");

    // Where `viewer` proved its code last ("address:port"), in this run or an
    // earlier one; none when not known.
    std::optional<std::string> AddressOf(const std::string& viewer) const;

    // The viewers among `managers` that advertise `viewerText`, each once, in
    // the order they answered, except that those whose code is known come first.
    std::vector<tether::TTetheringManagerInfo> ViewersToTry(const tether::TTetheringManagerInfoList& managers,
                                                            const std::string& viewerText) const;

private:
    std::string path_;
    std::string forEveryViewer_;
    std::map<std::string, std::string> stored_;           // as in the config file
    std::map<std::string, std::string> paired_;           // paired with in this run
    std::map<std::string, std::string> storedAddresses_;  // as in the config file
    std::map<std::string, std::string> addresses_;        // where each viewer proved its code last
    std::set<std::string> refused_;
};

}  // namespace remote
