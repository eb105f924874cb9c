/*
 * Builds a simulated host by splitting a comma-separated list and attaching one device per known
 * model name.
 */
#include "SimulatedScanner.h"

#include "SimHost.h"

#include <sstream>

namespace qmsim {

namespace {

// Text of blanks alone gives an empty string, which the caller skips: "a, ,b" attaches two
// devices.
std::string Trimmed(const std::string& text)
{
    const char* blanks = " \t";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::shared_ptr<qmusb::UsbHost> MakeSimulatedHost(const std::string& modelList,
                                                  std::vector<std::string>* unknownNames)
{
    auto host = std::make_shared<SimHost>();
    std::istringstream names(modelList);
    std::string name;
    while (std::getline(names, name, ',')) {
        name = Trimmed(name);
        if (name.empty())
            continue;
        // A null unknownNames drops unknown names silently.
        if (!host->AttachModel(name) && unknownNames)
            unknownNames->push_back(name);
    }
    return host;
}

}  // namespace qmsim
