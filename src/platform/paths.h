#pragma once
// The program's folders and the safe handling of file names and file replacement.
//
// The home folder holds the settings and every data file; the program changes into it at start
// so that relative names (".\tolvane.ini" becomes "tolvane.ini") resolve there.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace paths {

// $MIRELLON_HOME when set and not empty (made absolute against the current directory), else
// $XDG_DATA_HOME/mirellon when that is an absolute path, else ~/.local/share/mirellon.
// Only computes the name; nothing is created.
std::string homeFolder();

// Creates the home folder when missing (missing parents too, each mode 0700). An existing folder
// keeps its mode. False when it cannot be created or is not a folder; `error` gets the reason.
bool ensureHomeFolder(std::string *error = nullptr);

// ensureHomeFolder, then makes the home folder the current directory.
bool enterHomeFolder(std::string *error = nullptr);

// The private Google working folder, "google" inside the home folder.
std::string googleFolder();
// Creates it when missing and sets mode 0700. Refused when the name is a symbolic link or not a folder.
bool ensureGoogleFolder(std::string *error = nullptr);
// Removes the Google working folder with everything in it (see removeTreeWithin). A missing folder
// is success.
bool removeGoogleFolder();

// Removes `target` and everything below it, only when all of this holds:
// - `root` is an absolute path other than "/" and `target` is `root` itself or lies below it
//   (compared as cleaned paths; no ".." components accepted in either);
// - neither `root` nor any folder between `root` and `target` is a symbolic link.
// Symbolic links found inside are removed as links, never followed, and the walk never leaves the
// file system `root` is on (such folders are left in place and the result is false).
// A missing target is success. Returns false when refused or when something could not be removed.
bool removeTreeWithin(const std::string &root, const std::string &target);

// The user's documents folder (QStandardPaths), or the user's home directory when there is none.
std::string documentsFolder();

// Makes text from outside (a title, an id from a reply) safe as one file name component:
// "/", "\", NUL and other control characters become "_", blanks and dots at the start and blanks
// at the end are dropped, and the result is cut to at most maxBytes bytes without splitting a
// UTF-8 character. An empty result becomes "_". Never yields "", "." or "..".
std::string sanitizeFileName(std::string_view name, std::size_t maxBytes = 200);

// Replaces a file atomically: the bytes go into a new sibling file (created with `mode`), which is
// flushed to disk and renamed over `path`. On failure nothing is left behind and `path` keeps its
// old content. A symbolic link at `path` is replaced by the file, its target is not written.
bool writeFileAtomic(const std::string &path, std::string_view bytes, mode_t mode = 0600,
                     std::string *error = nullptr);

} // namespace paths
