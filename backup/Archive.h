#pragma once
// A buffered byte stream over an open file, for one direction only: storing
// or loading. Integers are 32-bit little-endian; strings carry the 1-, 3- or
// 7-byte length prefix.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vantrel::backup {

class ArchiveError : public std::runtime_error {
public:
    enum class Kind { EndOfFile, FileError };
    ArchiveError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class Archive {
public:
    enum class Mode { Storing, Loading };
    static constexpr std::size_t BufferSize = 4096;

    Archive(std::FILE* file, Mode mode);
    ~Archive();  // flushes a storing archive, swallowing errors: call Close() to see them
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool IsStoring() const { return mode_ == Mode::Storing; }
    bool IsLoading() const { return mode_ == Mode::Loading; }

    void WriteUInt32(uint32_t value);
    void WriteByte(uint8_t value);
    void WriteString(const std::string& text);

    uint32_t ReadUInt32();
    uint8_t ReadByte();
    std::string ReadString();

    // Flushes a storing archive; throws ArchiveError(FileError) when the file refuses.
    void Close();

private:
    void Put(const uint8_t* data, std::size_t size);
    void Get(uint8_t* data, std::size_t size);
    void Flush();
    bool Refill();

    std::FILE* file_;
    Mode mode_;
    uint8_t buffer_[BufferSize];
    std::size_t begin_ = 0;  // loading: next unread byte
    std::size_t end_ = 0;    // loading: bytes held; storing: bytes waiting
    bool closed_ = false;
};

}  // namespace vantrel::backup
