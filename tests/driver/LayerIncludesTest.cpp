// The driver's layers include only downwards: include <- platform <-
// transport <- scanner <- families, with the place where the library is put
// together (the files directly in driver/) above them all. A file of a layer
// may include headers of its own layer and the layers below; a header that is
// not the driver's own (the simulated scanner's, say) only the top may use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kDriver = fs::path(QM_SOURCE_DIR) / "driver";
const std::vector<std::string> kLayers = {"include", "platform", "transport", "scanner", "families"};
const int kTop = static_cast<int>(kLayers.size());

// The layer of a file below driver/: its first folder, or the top.
int LayerOf(const fs::path& file)
{
    fs::path relative = fs::relative(file, kDriver);
    if (std::distance(relative.begin(), relative.end()) < 2)
        return kTop;
    std::string first = relative.begin()->string();
    for (size_t layer = 0; layer < kLayers.size(); ++layer)
        if (kLayers[layer] == first)
            return static_cast<int>(layer);
    return kTop;
}

bool IsSource(const fs::path& file)
{
    return file.extension() == ".h" || file.extension() == ".cpp";
}

// Every header of the driver by the names it may be included with: its path
// below its layer folder, and its bare file name.
std::map<std::string, int> DriverHeaders()
{
    std::map<std::string, int> headers;
    for (const auto& entry : fs::recursive_directory_iterator(kDriver)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".h")
            continue;
        const int layer = LayerOf(entry.path());
        fs::path relative = fs::relative(entry.path(), kDriver);
        if (layer != kTop)
            relative = fs::relative(entry.path(), kDriver / kLayers[static_cast<size_t>(layer)]);
        headers[relative.string()] = layer;
        headers[entry.path().filename().string()] = layer;
    }
    return headers;
}

TEST(DriverLayers, IncludesPointDown)
{
    const std::map<std::string, int> headers = DriverHeaders();
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> upward;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kDriver)) {
        if (!entry.is_regular_file() || !IsSource(entry.path()))
            continue;
        ++files;
        const int layer = LayerOf(entry.path());
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            const std::string name = match[1];
            auto found = headers.find(name);
            if (found == headers.end())
                found = headers.find(fs::path(name).filename().string());
            const int included = found == headers.end() ? kTop : found->second;
            if (included > layer)
                upward.push_back(fs::relative(entry.path(), kDriver).string() + " includes " + name);
        }
    }
    EXPECT_GT(files, 0) << "no driver sources under " << kDriver;
    EXPECT_EQ(upward, std::vector<std::string>{});
}

}  // namespace
