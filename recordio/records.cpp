#include "recordio/records.h"

#include <cstring>

namespace recordio {

using platform::ErrorKind;

RecordFetch getRecordByReading(Unit& unit) {
  RecordArea& area = unit.area;
  if (unit.endOfFileSeen) return {{}, Diagnostic::endOfFile};

  // Keep the start of an unfinished line and read behind it.
  std::size_t filled = area.keepUnfinishedLine();

  // Redirected standard input is read a byte at a time, so that nothing
  // behind the current line is taken from the stream. The console device
  // reads standard input too; its handle follows each statement's direction.
  bool fromInput = unit.readsStandardInput;
  bool oneByte = unit.readsByteAtATime;
  if (unit.directionalConsole) {
    fromInput = true;
    oneByte = platform::classifyHandle(unit.handle) != platform::HandleKind::character;
  }

  std::size_t recordLength = 0;
  std::size_t searched = filled;
  for (;;) {
    if (filled == area.capacity() && !area.reserve(2 * area.capacity())) {
      area.setReadAhead(0, filled);  // nothing read is lost, should the run go on
      return {{}, Diagnostic::inputRecordTooLong};
    }
    std::size_t request = oneByte ? 1 : area.capacity() - filled;
    platform::IoResult got = platform::readFile(unit.handle, area.bytes() + filled, request);
    if (got.error) {
      ErrorKind kind = platform::classifyError(got.error);
      if (kind == ErrorKind::aborted) {
        // An interrupt arrived during the read. The yield lets its end come
        // first: on Windows the console handler's thread of its own, on
        // POSIX the signal the read noted, taken there. Then the read goes
        // on if the process is still alive.
        platform::yieldOnce();
        continue;
      }
      unit.lastSystemError = got.error;
      bool endOfFile = kind == ErrorKind::endOfFile || (kind == ErrorKind::brokenPipe && fromInput);
      if (!endOfFile) {
        area.setReadAhead(0, filled);
        return {{}, Diagnostic::readError};
      }
      got.bytes = 0;
    }
    if (got.bytes == 0) {
      unit.endOfFileSeen = true;
      // End of file behind an unfinished line: that line is the last record,
      // unless the unit takes it for a cut (requireTerminatedLines).
      // Deliberately so also when the line ends exactly at a block boundary
      // or comes one byte at a time from a redirected standard input:
      // whether a last line is lost must not depend on the file's length.
      if (filled == 0 || unit.terminatedLinesOnly) return {{}, Diagnostic::endOfFile};
      recordLength = filled;
      break;
    }
    filled += got.bytes;
    if (unit.isDisk && !unit.terminatedLinesOnly && got.bytes < request &&
        area.bytes()[filled - 1] != '\n') {
      // A short read from a disk file is the end of its data: it ends the
      // line, as if its LF had been read. A stream (pipe, FIFO, terminal)
      // hands over pieces as they come; only LF or the end ends its line.
      // A unit that takes an unterminated last line for a cut leaves it
      // unfinished: the read after the whole lines finds the end behind it.
      area.bytes()[filled++] = '\n';
    }
    if (const void* found = std::memchr(area.bytes() + searched, '\n', filled - searched)) {
      recordLength = static_cast<std::size_t>(static_cast<const char*>(found) - area.bytes());
      area.setReadAhead(recordLength + 1, filled - recordLength - 1);
      break;
    }
    searched = filled;
  }

  return finishRecord(std::string_view(area.bytes(), recordLength));
}

std::optional<Diagnostic> writeRecordBytesFully(Unit& unit, const char* bytes, std::size_t size) {
  const platform::IoResult written = platform::writeFile(unit.handle, bytes, size);
  if (written.error) {
    unit.lastSystemError = written.error;
    return Diagnostic::writeError;
  }
  if (!unit.cutAfterFirstWrite) return std::nullopt;
  // The first write's cut, once: a failed cut ends the run, and nothing
  // else reads the mark.
  unit.cutAfterFirstWrite = false;
  unit.writesImmediately = platform::isImmediate(unit.handle);
  if (platform::ErrorCode e = platform::truncateAtPosition(unit.handle)) {
    unit.lastSystemError = e;
    return Diagnostic::writeError;
  }
  return std::nullopt;
}

}  // namespace recordio
