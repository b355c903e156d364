/*
 * Holds one pending file in a static record shared by two removers: the ending signal's, and
 * RemovePendingScratch, which also runs as an end step.
 */
#include "replacement/pending_scratch.h"

#include "console/run_error.h"
#include "platform/file_entries.h"
#include "platform/signals.h"

namespace {

struct PendingScratch {
  bool set = false;
  std::string path;
  FileIdentity identity;
};
PendingScratch Pending;

}  // namespace

void SetPendingScratch(const std::string& path, const FileIdentity& identity) {
  Pending = PendingScratch{true, path, identity};
  RemoveOnEndingSignal(RemovedOnEnd::ScratchFile, Pending.path.c_str(), identity.device,
                       identity.inode);
}

void ForgetPendingScratch() {
  // The signal's registration goes first: its pointer leads into Pending.path, which the next line
  // replaces.
  RemoveOnEndingSignal(RemovedOnEnd::ScratchFile, nullptr, 0, 0);
  Pending = PendingScratch{};
}

void RemovePendingScratch() {
  if (!Pending.set) return;
  FileIdentity now;
  if (EntryIdentity(Pending.path, now) == FileError::None && SameFile(now, Pending.identity)) {
    RemoveEntry(Pending.path);
  }
  // Forgotten even when the name led elsewhere or the removal failed, so a second call does
  // nothing.
  ForgetPendingScratch();
}

namespace {

// Every end of the program, a fatal error among them, removes the scratch file.
[[maybe_unused]] const bool RemovingScratchAtTheEnd =
    RegisterEndStep(EndStage::CloseFiles, RemovePendingScratch);

}  // namespace
