/*
 * One buffer of BufferSize bytes serves either direction. Storing, Put fills it and Flush writes
 * it to the file when it is full or on Close. Loading, Get drains it and Refill reads the next
 * block, throwing EndOfFile when the file runs out. File failures throw FileError; the destructor
 * flushes but swallows them, and Close takes effect only once.
 */
#include "backup/Archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantrel::backup {

namespace {
// Strings are read in pieces of this size, so an announced length far beyond
// the file's size costs no more memory than the file holds.
constexpr std::size_t StringPiece = 64 * 1024;
}  // namespace

Archive::Archive(std::FILE* file, Mode mode) : file_(file), mode_(mode) {}

Archive::~Archive()
{
    // A destructor must not throw, so a failing flush is ignored here.
    if (!closed_ && IsStoring()) {
        try {
            Flush();
        } catch (const ArchiveError&) {
        }
    }
}

void Archive::Close()
{
    if (closed_)
        return;
    closed_ = true;
    if (IsStoring()) {
        Flush();
        // Pushes the stdio buffer on to the system so that its failure is reported here rather
        // than lost.
        if (std::fflush(file_) != 0)
            throw ArchiveError(ArchiveError::Kind::FileError, std::strerror(errno));
    }
}

void Archive::Put(const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // The buffer is written only when full, so bytes stay pending until the next Put, Close or
        // destruction.
        if (end_ == BufferSize)
            Flush();
        std::size_t n = std::min(size, BufferSize - end_);
        std::memcpy(buffer_ + end_, data, n);
        end_ += n;
        data += n;
        size -= n;
    }
}

void Archive::Flush()
{
    if (end_ == 0)
        return;
    std::size_t written = std::fwrite(buffer_, 1, end_, file_);
    if (written != end_) {
        int error = errno;
        // The pending bytes are dropped even on failure, so the destructor does not try to write
        // them again.
        end_ = 0;
        throw ArchiveError(ArchiveError::Kind::FileError, std::strerror(error ? error : EIO));
    }
    end_ = 0;
}

bool Archive::Refill()
{
    begin_ = 0;
    end_ = std::fread(buffer_, 1, BufferSize, file_);
    // fread returns 0 both at end of file and on error; only ferror tells them apart, and a zero
    // errno is reported as EIO.
    if (end_ == 0 && std::ferror(file_))
        throw ArchiveError(ArchiveError::Kind::FileError, std::strerror(errno ? errno : EIO));
    return end_ > 0;
}

void Archive::Get(uint8_t* data, std::size_t size)
{
    while (size > 0) {
        if (begin_ == end_ && !Refill())
            throw ArchiveError(ArchiveError::Kind::EndOfFile, "unexpected end of file");
        std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(data, buffer_ + begin_, n);
        begin_ += n;
        data += n;
        size -= n;
    }
}

void Archive::WriteUInt32(uint32_t value)
{
    // Least significant byte first, whatever the host's byte order.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Put(bytes, 4);
}

void Archive::WriteByte(uint8_t value)
{
    Put(&value, 1);
}

void Archive::WriteString(const std::string& text)
{
    std::size_t length = text.size();
    // Length 10 gives the single byte 0A; 300 gives FF 2C 01; 70000 gives FF FF FF 70 11 01 00;
    // 255 needs the 3-byte form FF FF 00, because FF alone announces a longer prefix.
    if (length < 0xFF) {
        WriteByte(uint8_t(length));
    } else if (length < 0xFFFE) {
        uint8_t prefix[3] = {0xFF, uint8_t(length), uint8_t(length >> 8)};
        Put(prefix, 3);
    } else {
        uint8_t prefix[3] = {0xFF, 0xFF, 0xFF};
        Put(prefix, 3);
        WriteUInt32(static_cast<uint32_t>(length));
    }
    Put(reinterpret_cast<const uint8_t*>(text.data()), length);
}

uint32_t Archive::ReadUInt32()
{
    uint8_t bytes[4];
    Get(bytes, 4);
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

uint8_t Archive::ReadByte()
{
    uint8_t value;
    Get(&value, 1);
    return value;
}

std::string Archive::ReadString()
{
    std::size_t length = ReadByte();
    if (length == 0xFF) {
        uint8_t word[2];
        Get(word, 2);
        length = std::size_t(word[0]) | (std::size_t(word[1]) << 8);
        // 0xFFFF announces a 32-bit length; 0xFFFE is never written by this
        // program and is read as the plain length it states.
        if (length == 0xFFFF)
            length = ReadUInt32();
    }
    std::string text;
    std::size_t done = 0;
    // The string grows only as bytes actually arrive, so a bogus length fails with EndOfFile after
    // allocating little more than the file holds.
    while (done < length) {
        std::size_t piece = std::min(StringPiece, length - done);
        text.resize(done + piece);
        Get(reinterpret_cast<uint8_t*>(text.data()) + done, piece);
        done += piece;
    }
    return text;
}

}  // namespace vantrel::backup
