/*
 * Keeps the pairing code and address of each viewer in memory, filled from the settings file at
 * construction and written back when a pairing succeeds. Refused and Paired move a viewer between
 * having no usable code and having one, and For and ViewersToTry answer from that state. The
 * stored maps change only after a successful write, so they mirror what this object knows to be on
 * disk.
 */
#include "remote/ViewerCodes.h"

#include <algorithm>

#include "tether/PairingCodeFile.h"
#include "tether/TetheringSettings.h"

namespace remote {

namespace {

std::optional<std::string> Stored(const std::map<std::string, std::string>& entries, const std::string& viewer)
{
    if (auto it = entries.find(viewer); it != entries.end())
        return it->second;
    return std::nullopt;
}

}  // namespace

ViewerCodes::ViewerCodes(std::string path, std::string forEveryViewer)
    : path_(std::move(path)), forEveryViewer_(tether::NormalizePairingCode(forEveryViewer))
{
    // With no path nothing is read or written: codes from pairings last for the run only.
    if (path_.empty())
        return;
    tether::PairingCodeFile file = tether::ReadPairingCodeFile(path_);
    stored_ = std::move(file.PairedViewers);
    storedAddresses_ = std::move(file.PairedAddresses);
    addresses_ = storedAddresses_;
}

std::optional<std::string> ViewerCodes::AddressOf(const std::string& viewer) const
{
    return Stored(addresses_, viewer);
}

std::optional<std::string> ViewerCodes::For(const std::string& viewer) const
{
    // Checked first because Refused leaves the stored and the common code in place; without this a
    // refused code would be handed out again. Then the run's own pairing wins over the file, and
    // the file over the common code.
    if (refused_.count(viewer))
        return std::nullopt;
    if (auto it = paired_.find(viewer); it != paired_.end())
        return it->second;
    if (auto it = stored_.find(viewer); it != stored_.end())
        return it->second;
    if (!forEveryViewer_.empty())
        return forEveryViewer_;
    return std::nullopt;
}

void ViewerCodes::Refused(const std::string& viewer)
{
    paired_.erase(viewer);
    refused_.insert(viewer);
}

std::string ViewerCodes::Paired(const std::string& viewer, const std::string& code, const std::string& where)
{
    const std::string normalized = tether::NormalizePairingCode(code);
    refused_.erase(viewer);
    paired_[viewer] = normalized;
    if (!where.empty())
        addresses_[viewer] = where;
    // A missing entry is an empty optional and differs from any address, so a first address is
    // written too.
    if (!where.empty() && !path_.empty() && Stored(storedAddresses_, viewer) != where) {
        try {
            tether::StorePairedViewerAddress(path_, viewer, where);
            storedAddresses_[viewer] = where;
        } catch (const tether::ETetheringException&) {
            // Kept for the run; the code's own store says what is wrong.
        }
    }
    // An empty result means there is nothing to report; otherwise the text says why the code was
    // not stored, though it still works for this run.
    if (Stored(stored_, viewer) == normalized || normalized == forEveryViewer_)
        return "";
    if (path_.empty())
        return "there is no place for the Tavlore settings file: set HOME, XDG_CONFIG_HOME or TETHER_CONFIG";
    try {
        tether::StorePairedViewerCode(path_, viewer, normalized);
    } catch (const tether::ETetheringException& error) {
        return error.Message();
    }
    stored_[viewer] = normalized;
    return "";
}

std::vector<tether::TTetheringManagerInfo> ViewerCodes::ViewersToTry(const tether::TTetheringManagerInfoList& managers,
                                                                     const std::string& viewerText) const
{
    std::vector<tether::TTetheringManagerInfo> viewers;
    const int count = managers.Count();
    for (int i = 0; i < count; ++i) {
        const tether::TTetheringManagerInfo manager = managers[i];
        const bool seen = std::any_of(viewers.begin(), viewers.end(), [&](const auto& viewer) {
            return viewer.ManagerIdentifier == manager.ManagerIdentifier;
        });
        if (manager.ManagerText == viewerText && !seen)
            viewers.push_back(manager);
    }
    // Stable, so discovery order holds within both groups: for matching managers A, B, A, C with
    // only C known, the result is C, A, B.
    std::stable_partition(viewers.begin(), viewers.end(),
                          [this](const auto& viewer) { return Knows(viewer.ManagerIdentifier); });
    return viewers;
}

}  // namespace remote
