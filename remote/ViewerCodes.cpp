/*
 * Chooses the pairing code for a viewer and adjusts that choice to the outcome of each pairing. A
 * lookup checks refusals first, then this run's codes, the config file's codes and last the code
 * for every viewer. Paired and Refused change what later lookups return, and ViewersToTry orders a
 * search's answers by the same lookup.
 */
#include "ViewerCodes.h"

#include <algorithm>

#include "tether/PairingCodeFile.h"
#include "tether/TetheringSettings.h"

namespace remote {

// The common code is normalized here because Paired compares it with a normalized code.
ViewerCodes::ViewerCodes(std::string path, std::string forEveryViewer)
    : path_(std::move(path)), forEveryViewer_(tether::NormalizePairingCode(forEveryViewer))
{
    if (!path_.empty())
        stored_ = tether::ReadPairingCodeFile(path_).PairedViewers;
}

std::optional<std::string> ViewerCodes::For(const std::string& viewer) const
{
    // A refusal also hides the file's code and the common one, until Paired lifts it.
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

std::string ViewerCodes::Paired(const std::string& viewer, const std::string& code)
{
    const std::string normalized = tether::NormalizePairingCode(code);
    // Done before storing, so For returns the code even when the write fails.
    refused_.erase(viewer);
    paired_[viewer] = normalized;
    const auto stored = stored_.find(viewer);
    if ((stored != stored_.end() && stored->second == normalized) || normalized == forEveryViewer_)
        return "";
    if (path_.empty())
        return "there is no place for the tethering config file: set HOME, XDG_CONFIG_HOME or TETHER_CONFIG";
    try {
        tether::StorePairedViewerCode(path_, viewer, normalized);
    } catch (const tether::ETetheringException& error) {
        return error.Message();
    }
    // Skipped when the write fails, so the next pairing with this code tries to store it again.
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
    // Answers 1, 2, 3 with only 3 known become 3, 1, 2.
    std::stable_partition(viewers.begin(), viewers.end(),
                          [this](const auto& viewer) { return Knows(viewer.ManagerIdentifier); });
    return viewers;
}

}  // namespace remote
