/*
 * Gathers the image names for a show, either from a folder on disk or from a fixed list. Both give
 * bare file names without a path; only the folder's are sorted.
 */
#include "ImageList.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "NameOrder.h"

namespace viewer {

std::vector<std::string> LoadImageFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Tested before the error code, since a missing folder may set that too. Any other status
    // error falls through, and opening the folder below reports it.
    if (status.type() == fs::file_type::not_found)
        throw std::runtime_error("the image folder '" + folder + "' does not exist");
    if (!error && !fs::is_directory(status))
        throw std::runtime_error("'" + folder + "' is not a folder");
    error.clear();
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's error, so an entry whose type can't be read is skipped
        // instead of ending the listing.
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            names.push_back(it->path().filename().string());
    }
    if (error)
        throw std::runtime_error("cannot read the image folder '" + folder + "': " + error.message());
    if (names.empty())
        throw std::runtime_error("the image folder '" + folder + "' holds no files");
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

std::vector<std::string> DemoImageNames()
{
    return {
        "Alpine Lake at Dawn.jpg",     "Harbour: Evening Lights.jpg", "\"Old Mill\" in Winter.jpg", "sunflowers.png",
        "Grandma's \"Best\" Cake.jpg", "city_skyline_2019.jpg",       "Forest Path.jpeg",
    };
}

}  // namespace viewer
