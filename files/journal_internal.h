// What the journal's files share beyond its layout: where a file's journals and notes are looked
// for, what a load finds of a journal and of the file it names, and the putting back of old bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "files/file.h"
#include "files/journal.h"
#include "files/journal_format.h"

namespace files::internal {

// Whether anything has the name, a link included, without following it.
bool Exists(const std::string& path);

// The place a journal goes: beside the file when its folder keeps it across a power cut,
// otherwise the state folder; a place that keeps nothing only when no other can be written. A
// journal that does not fit in one place (a full disk) is tried in the next.
std::vector<std::string> JournalPlaces(const std::string& path);

// The note of the file in state: the path of the journal it names, when it is this user's note.
// A note is written after its journal is whole and goes after it, so one whose journal is gone is
// only left over.
std::string ReadNote(const FileState& state, bool& present);

// Not flushed: the note serves the file's other names after a kill; after a power cut the journal
// is still found under the name it was written for, and a reader through another name finds the
// header marked invalid.
void WriteNote(const std::string& note, const std::string& journal);

// Every name a journal of the file at resolved may have: beside it, in the state folder under its
// path, and where the note of the file itself says.
// byNote receives the one the note names when it is none of the others: a journal found only that
// way may be another file's whose inode this one has since been given, and counts only when it
// fits this file.
std::vector<std::string> JournalCandidates(const std::string& resolved, const FileState& state, bool& noted,
                                           std::string* byNote = nullptr);

// What the file holds of a whole journal's write.
enum class Holds {
  Neither,  // some piece holds neither its old bytes nor its new ones, or the size is neither
  Old,      // every piece its old bytes (or the marked header): nothing of the write is there
  Part,     // each piece one or the other
  New       // every piece its new bytes, at the new size
};

// Looks at each piece of the file; needsPutBack receives, for each, whether its old bytes must be
// written back.
Holds WhatFileHolds(const ReadJournal& j, File& target, std::vector<char>& needsPutBack);

// A journal a load has opened (or failed to), and what its head says.
struct Examined {
  OwnFile found = OwnFile::Missing;
  Verdict verdict = Verdict::NotAJournal;
  ReadJournal j;
  File journal;
};

// Opens the journal at name as a file of this user's own, and reads its head for the file in state.
Examined Examine(const std::string& name, const FileState& state);

// A journal a load has found not to fit its file, and the two as they were then: the check of the
// opened file that follows under the readers' lock finds them the same, and reads neither again.
struct Unfitting {
  FileState journal;
  FileState file;
};

// The journals found not to fit, by path, for this process.
std::map<std::string, Unfitting>& UnfittingJournals();

// Puts the old bytes of the pieces marked in needsPutBack back into target, each checked against
// its checksum first, then the old size, and flushes.
bool PutBack(File& journal, const ReadJournal& j, File& target, const std::vector<char>& needsPutBack);

// Removes the journal and flushes its folder.
bool RemoveJournal(const std::string& journal);

}  // namespace files::internal
