/*
 * Gives the engine one channel for its reports, and the fixed texts that go through it. The
 * interface takes a single line at a time and puts it in front of the earlier ones, so the newest
 * stands on top. The texts are compile-time constants, so they can be passed on as views without a
 * copy.
 */
#pragma once

#include <string_view>

namespace sembrik {

// Where the engine reports: every message becomes the new first line.
class MessageLog {
public:
  virtual ~MessageLog() = default;
  // A view owns nothing, so an implementation that keeps the line after the call has to copy its
  // text.
  virtual void insertFirstLine(std::string_view line) = 0;
};

// The engine's messages, each with its leading blank as the log shows it.
namespace messages {
inline constexpr std::string_view kNoFileSelected = " No file selected.";
inline constexpr std::string_view kFileNotFound = " File not found.";
inline constexpr std::string_view kIsFolder = " This is a folder, not a file.";
inline constexpr std::string_view kIsNamedPipe = " This is a named pipe, not a file.";
inline constexpr std::string_view kIsSocket = " This is a socket, not a file.";
inline constexpr std::string_view kIsDevice = " This is a device, not a file.";
inline constexpr std::string_view kIsNotRegularFile = " This is not a regular file.";
// Followed by the system's reason and a period.
inline constexpr std::string_view kCannotOpenForWriting = " Cannot open the file for writing: ";
// Ends open like the one for writing, with a colon and a space, for the reason to be joined on.
inline constexpr std::string_view kCannotOpenForReading = " Cannot open the file for reading: ";
inline constexpr std::string_view kNotAvi = " This is not an AVI file.";
inline constexpr std::string_view kAvi2NotSupported = " AVI 2.0 files are not supported.";
inline constexpr std::string_view kCannotCreateTemp = " Cannot create temporary index file.";
inline constexpr std::string_view kRebuilding = " Rebuilding index...";
inline constexpr std::string_view kStripping = " Stripping index...";
inline constexpr std::string_view kInvalidChunkSize = " Invalid chunk size, file not changed.";
inline constexpr std::string_view kDataBehindUnwrittenSpace = " Downloaded data behind unwritten space, file not changed.";
inline constexpr std::string_view kSuperIndexFull = " No room in the super index for the new indexes, file not changed.";
inline constexpr std::string_view kIndexNotFound = " Unexpected end of file, index not found.";
inline constexpr std::string_view kDone = " Done.";
}  // namespace messages

}  // namespace sembrik
