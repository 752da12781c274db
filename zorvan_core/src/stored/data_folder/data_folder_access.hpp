#pragma once
// Whether this session can write the data folder, and whether its log has a file. Found once by the program's
// entry before anything else is written there; the title tells the player, and the screens that find a save
// refused tell it again, so that nothing played is thought kept when it cannot be.
#include <filesystem>
#include <optional>
#include <string>

namespace zorvan_core::stored::data_folder {

/// The error number that keeps this process from making files in `folder` (which exists, or is to), 0 when
/// it can. Makes nothing: the rights and the file system are asked.
int write_refusal(const std::filesystem::path& folder);

struct Unwritable {
  /// The folder as the player knows it.
  std::string folder;
  /// The catalog key of why: the writing words of `failure_words` for the error number of the failed
  /// creation or check.
  std::string reason_words;
};

/// Notes that the data folder cannot be written this session (the first note stays).
void note_unwritable(Unwritable unwritable);
/// The data folder's state noted this session: nothing when it can be written.
std::optional<Unwritable> unwritable();

/// Notes that the log has no file this session and goes to the standard error only (the first note stays).
void note_no_log_file(Unwritable where);
/// The note of the missing log file, once: the next call gives nothing.
std::optional<Unwritable> take_no_log_file();

/// Forgets both notes (tests).
void reset_for_test();

}  // namespace zorvan_core::stored::data_folder
