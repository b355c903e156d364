// Why a data file was left as it is while the run went on with the next one: the answer of the
// watch, of the scratch file's creation and of the exchange.
#pragma once

enum class LeftAlone {
  No,                     // the file was converted (or needed nothing)
  InUseByAnotherProgram,  // another process has it open, or opened it during the conversion
  OwnedByAnotherUser,     // its replacement could not keep its owner
};
