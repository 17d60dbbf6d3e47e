#pragma once
// The backup record: the parameter block and the four report line lists.
#include <cstdint>
#include <string>
#include <vector>

class Archive;

class CSavedData {
public:
    static constexpr const char* ClassName = "CSavedData";
    static constexpr int Schema = 1;

    // Stores or loads according to the archive's direction. Loading appends to
    // what the record holds and throws ArchiveError where the file ends early,
    // keeping everything read before that point.
    void Serialize(Archive& archive);

    std::vector<uint8_t> GhostBlock;
    std::vector<std::string> SystemLines;
    std::vector<std::string> NetworkConfigLines;
    std::vector<std::string> SuppliesLines;
    std::vector<std::string> ErrorLogLines;
};
