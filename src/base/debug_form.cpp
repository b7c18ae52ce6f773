/*
 * Renders values by appending to one `Formatter`, whose text, depth and pretty flag are shared by
 * the nested builders. A builder writes its name or bracket when constructed, then opens, writes
 * and closes each field in turn; the closing bracket appears only when `finish` is called, so that
 * call comes last. Records and tuples hold their opening bracket back until the first field, while
 * a list writes its own at once.
 */
#include "base/debug_form.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tarnwell::debug_form {

// At depth 2 the new line starts with 8 blanks. The depth must not be negative here: the cast
// would make it a huge count, so each `leave` needs its earlier `enter`.
void Formatter::newline() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * 4, ' ');
}

void debug_fmt(Formatter& f, std::string_view raw) {
  // Repairing the text first lets the loop work byte by byte: in valid UTF-8 the bytes of a longer
  // character are all 0x80 or above, so they match no escape and are copied unchanged.
  const std::string s = text::to_valid_utf8_lossy(raw);
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\0':
        out.append("\\0");
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out.append(fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  f.write(out);
}

void debug_fmt(Formatter& f, bool b) { f.write(b ? "true" : "false"); }
void debug_fmt(Formatter& f, std::int64_t n) { f.write(fmt::format("{}", n)); }
void debug_fmt(Formatter& f, std::uint64_t n) { f.write(fmt::format("{}", n)); }

void debug_fmt(Formatter& f, const std::error_code& e) {
  // Only the numbers of these two categories are read as errno values; the number of any other
  // category would get an unrelated kind name, so it is left out.
  if (e.category() == std::system_category() || e.category() == std::generic_category()) {
    RecordBuilder(f, "Os")
        .field("code", e.value())
        .field("kind", Raw{error_kind_name(e.value())})
        .field("message", e.message())
        .finish();
  } else {
    RecordBuilder(f, "Custom").field("kind", Raw{"Other"}).field("error", e.message()).finish();
  }
}

void debug_fmt(Formatter& f, const Raw& raw) { f.write(raw.text); }

// Two fields on a single line take " { " and then ", " before their names. In the multi-line form
// the depth stays raised until `close_field`, so a record nested as the value indents one level
// further.
void RecordBuilder::open_field(std::string_view name) {
  if (f_.pretty()) {
    if (!has_fields_) f_.write(" {");
    f_.enter();
    f_.newline();
  } else {
    f_.write(has_fields_ ? ", " : " { ");
  }
  f_.write(name);
  f_.write(": ");
}

void RecordBuilder::close_field() {
  if (f_.pretty()) {
    f_.write(",");
    // Back to the outer depth, so that the next field, or the bracket from `finish`, starts at the
    // right column.
    f_.leave();
  }
  has_fields_ = true;
}

void RecordBuilder::finish() {
  // Without fields no bracket was opened, so there is none to close.
  if (!has_fields_) return;
  if (f_.pretty()) {
    f_.newline();
    f_.write("}");
  } else {
    f_.write(" }");
  }
}

void TupleBuilder::open_field() {
  if (f_.pretty()) {
    if (!has_fields_) f_.write("(");
    f_.enter();
    f_.newline();
  } else {
    f_.write(has_fields_ ? ", " : "(");
  }
}

void TupleBuilder::close_field() {
  if (f_.pretty()) {
    f_.write(",");
    f_.leave();
  }
  has_fields_ = true;
}

void TupleBuilder::finish() {
  if (!has_fields_) return;
  if (f_.pretty()) f_.newline();
  f_.write(")");
}

// The multi-line form needs no separator here, because `close_entry` has already put a comma after
// the previous entry.
void ListBuilder::open_entry() {
  if (f_.pretty()) {
    f_.enter();
    f_.newline();
  } else if (has_entries_) {
    f_.write(", ");
  }
}

void ListBuilder::close_entry() {
  if (f_.pretty()) {
    f_.write(",");
    f_.leave();
  }
  has_entries_ = true;
}

void ListBuilder::finish() {
  // Without the second test an empty list would break over two lines instead of staying `[]`.
  if (f_.pretty() && has_entries_) f_.newline();
  f_.write("]");
}

// Expects an errno value. `EAGAIN` also covers `EWOULDBLOCK`, which is the same number on Linux,
// where a second label would not compile. A number not listed gives "Uncategorized".
std::string_view error_kind_name(int e) {
  switch (e) {
    case EPERM:
    case EACCES:
      return "PermissionDenied";
    case ENOENT:
      return "NotFound";
    case EINTR:
      return "Interrupted";
    case E2BIG:
      return "ArgumentListTooLong";
    case EAGAIN:
      return "WouldBlock";
    case ENOMEM:
      return "OutOfMemory";
    case EBUSY:
      return "ResourceBusy";
    case EEXIST:
      return "AlreadyExists";
    case EXDEV:
      return "CrossesDevices";
    case ENOTDIR:
      return "NotADirectory";
    case EISDIR:
      return "IsADirectory";
    case EINVAL:
      return "InvalidInput";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case EFBIG:
      return "FileTooLarge";
    case ENOSPC:
      return "StorageFull";
    case ESPIPE:
      return "NotSeekable";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EMLINK:
      return "TooManyLinks";
    case EPIPE:
      return "BrokenPipe";
    case EDEADLK:
      return "Deadlock";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOSYS:
      return "Unsupported";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case ELOOP:
      return "FilesystemLoop";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ECONNRESET:
      return "ConnectionReset";
    case ENOTCONN:
      return "NotConnected";
    case ETIMEDOUT:
      return "TimedOut";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case EDQUOT:
      return "QuotaExceeded";
    default:
      return "Uncategorized";
  }
}

}  // namespace tarnwell::debug_form
